/*
 * Gathers the answers that differ between Windows and other systems: file names, the data folder,
 * flushing to disk and the console command line. It also routes desktop hand-offs and process
 * stops through replaceable callbacks. Each callback sits in a global behind its own mutex; a
 * request copies it under the lock and calls the copy after letting go.
 */
#include "vexlo/core/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/controller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtGlobal>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vexlo::platform {

QString tool_file_name(const QString& base_name) {
#ifdef Q_OS_WIN
    return base_name + QStringLiteral(".exe");
#else
    return base_name;
#endif
}

QString program_file_name(const QString& windows_name) {
#ifdef Q_OS_WIN
    return windows_name;
#else
    QString name = windows_name;
    // Matches in any case, so `Tool.EXE` becomes `Tool`; a name without the ending comes back
    // unchanged.
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
#endif
}

QString console_script_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("Open Vexlo Console.cmd");
#else
    return QStringLiteral("Open Vexlo Console.sh");
#endif
}

QString local_app_data_root() {
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return local;
#ifdef Q_OS_WIN
    return QString();
#else
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
#endif
}

void hide_console_window(QProcess& process) {
#ifdef Q_OS_WIN
    // Has to be set before the process starts, since QProcess applies it while creating the
    // process. The flag is added with |= to keep those QProcess has already chosen.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#else
    Q_UNUSED(process);
#endif
}

bool flush_file_to_disk(const QString& path) {
#ifdef Q_OS_WIN
    // FlushFileBuffers needs a handle with write access; nothing is written through it.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // OPEN_EXISTING makes a missing file fail instead of creating an empty one, and the share
    // flags let the open succeed beside other handles that read, write or delete.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
#else
    // A read-only descriptor is enough for fdatasync, and O_CLOEXEC keeps a child process started
    // meanwhile from inheriting it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is taken before the close, so the descriptor is released whether or not the flush
    // worked.
    const bool flushed = ::fdatasync(fd) == 0;
    ::close(fd);
    return flushed;
#endif
}

namespace {
std::mutex g_recorder_mutex;
HandoffRecorder g_recorder;
} // namespace

void set_handoff_recorder(HandoffRecorder recorder) {
    std::lock_guard lock(g_recorder_mutex);
    g_recorder = std::move(recorder);
}

void perform_handoff(const HandoffRequest& request) {
    // Calling a copy outside the lock lets the recorder call set_handoff_recorder itself without
    // deadlocking on the non-recursive mutex. It also means that a recorder just replaced may
    // still be running in another thread.
    HandoffRecorder recorder;
    {
        std::lock_guard lock(g_recorder_mutex);
        recorder = g_recorder;
    }
    if (recorder)
        recorder(request);
    else
        carry_out_handoff(request);
}

namespace {
std::mutex g_stop_filter_mutex;
StopFilter g_stop_filter;
} // namespace

void set_stop_filter(StopFilter filter) {
    std::lock_guard lock(g_stop_filter_mutex);
    g_stop_filter = std::move(filter);
}

void request_process_stop(qint64 pid, StopRequest how) {
    // Zero and negative numbers do not name a single process: POSIX kill takes 0 as the caller's
    // own process group and -1 as every process it may signal.
    if (pid <= 0)
        return;
    StopFilter filter;
    {
        std::lock_guard lock(g_stop_filter_mutex);
        filter = g_stop_filter;
    }
    // Without a filter each stop is delivered; with one, returning false holds the stop back.
    if (!filter || filter(pid, how))
        deliver_process_stop(pid, how);
}

// Windows file names cannot contain a double quote, so no valid path is turned away here.
QString windows_quoted_path(const QString& path) {
    if (path.contains(QLatin1Char('"')))
        throw EngineError(QStringLiteral("The folder name %1 is not valid.").arg(path).toStdString());
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString windows_console_command_line(const QString& working_directory, const QString& runtime_temp,
                                     const QString& engine_dir) {
    // Takes the path by value, so the replacement changes a copy: `D:/clips` becomes `D:\clips`
    // and the caller's string stays as it was.
    const auto windows_path = [](QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); };
    const QString work = windows_quoted_path(windows_path(working_directory));
    // Kept unquoted for the TEMP and TMP settings, where the quotes enclose the whole name=value
    // pair. The quoted form made below serves the folder commands and also refuses a quote on
    // behalf of both.
    const QString temp = windows_path(runtime_temp);
    const QString engine = windows_path(engine_dir);
    const QString quoted_temp = windows_quoted_path(temp);
    (void)windows_quoted_path(engine); // only refuses a quote, which would end the PATH pair early
    const QStringList chain{
        QStringLiteral("cd /d ") + work,
        QStringLiteral("if not exist ") + quoted_temp + QStringLiteral(" mkdir ") + quoted_temp,
        QStringLiteral("set \"TEMP=") + temp + QStringLiteral("\""),
        QStringLiteral("set \"TMP=") + temp + QStringLiteral("\""),
        QStringLiteral("set \"PATH=") + engine + QStringLiteral(";%PATH%\""),
        QStringLiteral("title ") + APP_NAME + QStringLiteral(" Console"),
        QStringLiteral("echo Type yt-dlp [youtube-url] and press Enter."),
        QStringLiteral("cmd"),
    };
    // cmd.exe reads everything after /K as one command line and does not follow the C runtime's
    // quoting rules, so the chain goes in as written rather than through QProcess's quoting. The
    // line starts with "cd", not a quote, so cmd.exe strips no quotes from it, and every path
    // stays inside its own pair of quotes.
    return QStringLiteral("/K ") + chain.join(QStringLiteral(" && "));
}

} // namespace vexlo::platform
