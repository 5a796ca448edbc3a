// Desktop hand-offs on Linux and other freedesktop systems.
//
// Files and folders go to xdg-open, the freedesktop opener that QDesktopServices itself runs on
// these systems. Calling it here keeps the core free of Qt GUI and lets the test seam see the
// exact program and arguments. Consoles run in a terminal emulator. Nothing here builds shell
// text from a path: paths travel as arguments, the working folder or environment values.

#include "vexlo/core/platform/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/engine_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>

#include <QHash>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexlo::platform {

QString tool_file_name(const QString& base_name) {
    return base_name;
}

QString program_file_name(const QString& windows_name) {
    QString name = windows_name;
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString yt_dlp_release_asset() {
    if (QSysInfo::kernelType() == QLatin1String("linux") &&
        QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64"))
        return QStringLiteral("yt-dlp_linux");
    return QStringLiteral("yt-dlp");
}

QString deno_release_asset() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const QString kernel = QSysInfo::kernelType();
    const QString machine = cpu == QLatin1String("x86_64")  ? QStringLiteral("x86_64")
                            : cpu == QLatin1String("arm64") ? QStringLiteral("aarch64")
                                                            : QString();
    if (machine.isEmpty())
        return QString();
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("deno-%1-unknown-linux-gnu.zip").arg(machine);
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("deno-%1-apple-darwin.zip").arg(machine);
    return QString();
}

QString ffmpeg_release_asset() {
    if (QSysInfo::kernelType() != QLatin1String("linux"))
        return QString();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64"))
        return QStringLiteral("ffmpeg-master-latest-linux64-gpl.tar.xz");
    if (cpu == QLatin1String("arm64"))
        return QStringLiteral("ffmpeg-master-latest-linuxarm64-gpl.tar.xz");
    return QString();
}

QString console_script_name() {
    return QStringLiteral("Open Vexlo Console.sh");
}

QString local_app_data_root() {
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return local;
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

void hide_console_window(QProcess& process) {
    Q_UNUSED(process);
}

FolderLock::FolderLock(const QString& folder, const QString& /*name*/, int wait_ms) {
    // flock on the folder: one lock per open, so two stores in one process exclude each other too.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    handle_ = fd;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= wait_ms)
            return;
        ::usleep(2000);
    }
}

FolderLock::~FolderLock() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_)); // drops the lock
}

bool flush_file_to_disk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fdatasync(fd) == 0;
    ::close(fd);
    return flushed;
}

QString sync_file_data(QFile& file) {
    const int fd = file.handle();
    if (fd < 0)
        return QStringLiteral("The file is not open.");
    int result = 0;
    do
        result = ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

QString replace_file(const QString& from, const QString& to) {
    // rename() replaces the target in one step: readers see the old file or the new, never neither.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool open_unnamed_file(QFile& file, const QString& folder) {
    // Naming it later goes through /proc (linkat with AT_EMPTY_PATH needs a privilege).
    if (::access("/proc/self/fd", X_OK) != 0)
        return false;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString name_unnamed_file(QFile& file, const QString& name) {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(file.handle());
    if (::linkat(AT_FDCWD, link.constData(), AT_FDCWD, QFile::encodeName(name).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

namespace {

QString errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileRead read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out) {
    out.clear();
    // O_NONBLOCK: a FIFO without a writer would hold the open (and a read) for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    const auto done = [fd](FileRead how) {
        ::close(fd);
        return how;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return done(FileRead::Failed);
    if (!S_ISREG(info.st_mode))
        return done(FileRead::NotRegular);
    if (info.st_size > max_bytes)
        return done(FileRead::TooLarge);
    // The size may change while it is read: never more than one byte past the cap.
    out.resize(static_cast<qsizetype>(info.st_size) + 1);
    qint64 filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (filled > max_bytes)
                break;
            out.resize(static_cast<qsizetype>(std::min<qint64>(max_bytes + 1, filled * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + filled, static_cast<size_t>(out.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return done(FileRead::Failed);
        }
        if (n == 0)
            break;
        filled += n;
    }
    out.truncate(static_cast<qsizetype>(filled));
    if (filled > max_bytes) {
        out.clear();
        return done(FileRead::TooLarge);
    }
    return done(FileRead::Read);
}

bool entry_exists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString remove_entry(const QString& path) {
    // unlink() removes a link itself and refuses a folder.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return QString();
    return errno_text(errno);
}

QString move_entry(const QString& from, const QString& to, bool replace) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (replace)
        return ::rename(source.constData(), target.constData()) == 0 ? QString() : errno_text(errno);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return QString();
    if (errno != EINVAL && errno != ENOSYS)
        return errno_text(errno);
    // A file system without RENAME_NOREPLACE: the same check, one step apart.
    if (entry_exists(to))
        return errno_text(EEXIST);
    return ::rename(source.constData(), target.constData()) == 0 ? QString() : errno_text(errno);
}

QString check_own_folder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno_text(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a link, not a folder");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    return QString();
}

void lower_this_thread_priority() {
    // Linux keeps a nice value per thread; 10 is "well below the window", as `nice` gives.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

Qt::CaseSensitivity file_name_case() {
    return Qt::CaseSensitive;
}

bool is_regular_file(const QString& path) {
    // A plain stat (follows links): this runs for every library entry on every redraw.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
}

namespace {

// A folder holding at least this many of the paths is read once instead of asking for each
// file: one directory read costs about as much as a few file look-ups.
constexpr int kFolderReadFrom = 16;

} // namespace

QList<bool> regular_files(const QStringList& paths) {
    QList<bool> regular(paths.size(), false);
    // Paths grouped by their folder part; the folders that hold many of them are listed once,
    // the rest are asked for file by file.
    QHash<QString, QList<qsizetype>> by_folder;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        if (path.isEmpty())
            continue;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QStringView name = slash < 0 ? QStringView() : QStringView(path).mid(slash + 1);
        if (slash < 0 || name.isEmpty() || name == u"." || name == u"..") {
            regular[i] = is_regular_file(path);
            continue;
        }
        by_folder[slash == 0 ? QStringLiteral("/") : path.left(slash)].append(i);
    }
    for (auto it = by_folder.cbegin(); it != by_folder.cend(); ++it) {
        const QList<qsizetype>& members = it.value();
        DIR* folder =
            members.size() >= kFolderReadFrom ? ::opendir(QFile::encodeName(it.key()).constData()) : nullptr;
        if (!folder) {
            for (qsizetype i : members)
                regular[i] = is_regular_file(paths[i]);
            continue;
        }
        // The wanted names, then one pass over the folder marks which of them are regular files;
        // links and entries of unknown type are asked for one by one.
        enum State : char { Absent, File, Ask };
        std::vector<QByteArray> names;
        names.reserve(members.size());
        std::unordered_map<std::string_view, State> wanted;
        wanted.reserve(members.size());
        for (qsizetype i : members) {
            const QString& path = paths[i];
            names.push_back(QFile::encodeName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)));
            wanted.emplace(std::string_view(names.back().constData(), names.back().size()), Absent);
        }
        while (const dirent* entry = ::readdir(folder)) {
            const auto found = wanted.find(std::string_view(entry->d_name));
            if (found == wanted.end())
                continue;
            if (entry->d_type == DT_REG)
                found->second = File;
            else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                found->second = Ask;
            // a folder or another kind of entry stays absent
        }
        ::closedir(folder);
        for (qsizetype k = 0; k < members.size(); ++k) {
            const qsizetype i = members[k];
            const State state = wanted.at(std::string_view(names[k].constData(), names[k].size()));
            regular[i] = state == File || (state == Ask && is_regular_file(paths[i]));
        }
    }
    return regular;
}

QByteArray text_line_end() {
    return "\n";
}

namespace {

// The write end of the pipe through which the signal handler wakes the event loop; the handler
// may only do async-signal-safe things, so it writes one byte and returns.
int end_request_pipe[2] = {-1, -1};

void note_end_request(int) {
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(end_request_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Shell text run inside the terminal. It is fixed: the title, the hint and the user's shell
// arrive as its positional parameters.
const QString CONSOLE_SHELL_TEXT =
    QStringLiteral("printf '\\033]0;%s\\007' \"$1\"; printf '%s\\n' \"$2\"; exec \"$3\"");

// The launcher's plain console: the hint and the user's shell are its positional parameters.
const QString HINT_SHELL_TEXT = QStringLiteral("printf '%s\\n' \"$1\"; exec \"$2\"");

struct Terminal {
    QString program;
    QStringList run_prefix; // what goes between the program and the command to run
};

// How common terminal emulators are told to run a command given as separate arguments.
QStringList run_prefix_for(const QString& program) {
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("gnome-terminal"))
        return {QStringLiteral("--")};
    if (name == QLatin1String("xfce4-terminal") || name == QLatin1String("mate-terminal"))
        return {QStringLiteral("-x")};
    if (name == QLatin1String("kitty") || name == QLatin1String("foot"))
        return {};
    return {QStringLiteral("-e")}; // x-terminal-emulator, xterm, konsole, alacritty and most others
}

Terminal find_terminal() {
    QStringList candidates{QStringLiteral("x-terminal-emulator")};
    const QString chosen = qEnvironmentVariable("TERMINAL").trimmed();
    if (!chosen.isEmpty())
        candidates << chosen;
    candidates << QStringLiteral("gnome-terminal") << QStringLiteral("konsole")
               << QStringLiteral("xfce4-terminal") << QStringLiteral("mate-terminal")
               << QStringLiteral("kitty") << QStringLiteral("alacritty") << QStringLiteral("foot")
               << QStringLiteral("xterm");
    for (const QString& candidate : candidates) {
        QString found;
        if (candidate.contains(QLatin1Char('/'))) {
            const QFileInfo info(candidate);
            if (info.isFile() && info.isExecutable())
                found = info.absoluteFilePath();
        } else {
            found = QStandardPaths::findExecutable(candidate);
        }
        if (!found.isEmpty())
            return {found, run_prefix_for(found)};
    }
    throw EngineError("No terminal emulator was found to open the console. Install one (for example xterm) "
                      "or set the TERMINAL environment variable to the terminal program.");
}

} // namespace

void open_path(const QString& path) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        throw EngineError("No program to open files with was found (xdg-open is missing). "
                          "Install the xdg-utils package.");
    HandoffRequest request;
    request.open_path = path;
    request.program = opener;
    // An absolute path starts with "/", so xdg-open never takes it for an option or a web address.
    request.arguments = {QFileInfo(path).absoluteFilePath()};
    perform_handoff(request);
}

void start_console_script(const QString& script, const QString& working_directory, const QString& app_root) {
    const Terminal terminal = find_terminal();
    HandoffRequest request;
    request.program = terminal.program;
    request.arguments = terminal.run_prefix;
    if (!QFileInfo(script).isExecutable())
        request.arguments << QStringLiteral("/bin/sh");
    request.arguments << script << working_directory;
    request.working_directory = app_root;
    perform_handoff(request);
}

namespace {

// A terminal in `working_directory` running `shell_text` under /bin/sh with `values` as its
// positional parameters, the last one the user's shell.
HandoffRequest shell_in_terminal(const QString& shell_text, const QStringList& values,
                                 const QString& working_directory) {
    const Terminal terminal = find_terminal();
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = QStringLiteral("/bin/sh");
    HandoffRequest request;
    request.program = terminal.program;
    request.arguments = terminal.run_prefix;
    request.arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c") << shell_text
                      << QStringLiteral("vexlo-console") << values << shell;
    request.working_directory = working_directory;
    return request;
}

const QString CONSOLE_HINT = QStringLiteral("Type yt-dlp [youtube-url] and press Enter.");

} // namespace

void start_console(const QString& working_directory, const QString& runtime_temp, const QString& engine_dir) {
    HandoffRequest request = shell_in_terminal(
        CONSOLE_SHELL_TEXT, {APP_NAME + QStringLiteral(" Console"), CONSOLE_HINT}, working_directory);
    QDir().mkpath(
        runtime_temp); // like the console's own "mkdir when missing": a failure is left to the shell

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), runtime_temp);
    env.insert(QStringLiteral("TMP"), runtime_temp);
    const QString path = env.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), path.isEmpty() ? engine_dir : engine_dir + QLatin1Char(':') + path);
    request.environment = env;
    perform_handoff(request);
}

void start_hint_console(const QString& working_directory) {
    perform_handoff(shell_in_terminal(HINT_SHELL_TEXT, {CONSOLE_HINT}, working_directory));
}

QString launcher_kind_name() {
    return QStringLiteral("app");
}

void deliver_process_stop(qint64 pid, StopRequest how) {
    ::kill(static_cast<pid_t>(pid), how == StopRequest::Terminate ? SIGTERM : SIGKILL);
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::prepare(QProcess& process) {
    // Runs in the child between fork and exec: the child becomes the leader of a new group, whose
    // id is its own process id, and whatever it starts later joins that group.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void ProcessTree::adopt(const QProcess& process) {
    handle_.store(static_cast<intptr_t>(process.processId()));
}

void ProcessTree::stop(StopRequest how) {
    const intptr_t group = handle_.load();
    if (group > 0)
        ::kill(-static_cast<pid_t>(group), how == StopRequest::Terminate ? SIGTERM : SIGKILL);
}

bool ProcessTree::alive() const {
    const intptr_t group = handle_.load();
    if (group <= 0)
        return false;
    // Members are the processes whose group field names the group; zombies are ended already.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return ::kill(-static_cast<pid_t>(group), 0) == 0;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[512];
        const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (size <= 0)
            continue;
        buffer[size] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold spaces and brackets, so read after
        // its last ')'.
        const char* after = std::strrchr(buffer, ')');
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (after && std::sscanf(after + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

QString media_app_fallback_text() {
    return QStringLiteral("ffplay is not available, so the file opened in your default media app.");
}

void carry_out_handoff(const HandoffRequest& request) {
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.working_directory.isEmpty())
        process.setWorkingDirectory(request.working_directory);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        const QString what =
            request.open_path.isEmpty() ? QFileInfo(request.program).fileName() : request.open_path;
        throw EngineError(
            QStringLiteral("Could not open %1: %2").arg(what, process.errorString()).toStdString());
    }
}

void on_end_request(QObject* context, std::function<void()> handler) {
    if (end_request_pipe[0] >= 0)
        return; // set up already
    if (::pipe2(end_request_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    auto* notifier = new QSocketNotifier(end_request_pipe[0], QSocketNotifier::Read, context);
    auto running = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler), running] {
        char bytes[64];
        while (::read(end_request_pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (*running)
            return;
        *running = true;
        handler();
    });
    struct sigaction action {};
    action.sa_handler = note_end_request;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

} // namespace vexlo::platform
