#include "vexlo/core/platform/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/engine_error.h"

#include <mutex>

namespace vexlo::platform {

namespace {
std::mutex g_recorder_mutex;
HandoffRecorder g_recorder;
} // namespace

void set_handoff_recorder(HandoffRecorder recorder) {
    std::lock_guard lock(g_recorder_mutex);
    g_recorder = std::move(recorder);
}

void perform_handoff(const HandoffRequest& request) {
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
    if (pid <= 0)
        return;
    StopFilter filter;
    {
        std::lock_guard lock(g_stop_filter_mutex);
        filter = g_stop_filter;
    }
    if (!filter || filter(pid, how))
        deliver_process_stop(pid, how);
}

QString windows_quoted_path(const QString& path) {
    if (path.contains(QLatin1Char('"')))
        throw EngineError(QStringLiteral("The folder name %1 is not valid.").arg(path).toStdString());
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString windows_console_command_line(const QString& working_directory, const QString& runtime_temp,
                                     const QString& engine_dir) {
    const auto windows_path = [](QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); };
    const QString work = windows_quoted_path(windows_path(working_directory));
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
