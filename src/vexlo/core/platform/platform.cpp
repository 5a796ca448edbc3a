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

QList<std::pair<QString, QString>> windows_console_environment(const QString& working_directory,
                                                               const QString& runtime_temp,
                                                               const QString& engine_dir) {
    const auto windows_path = [](QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); };
    QList<std::pair<QString, QString>> variables{
        {QStringLiteral("VEXLO_CONSOLE_FOLDER"), windows_path(working_directory)},
        {QStringLiteral("VEXLO_CONSOLE_TEMP"), windows_path(runtime_temp)},
        {QStringLiteral("VEXLO_CONSOLE_ENGINE"), windows_path(engine_dir)},
    };
    // Each value stands between double quotes in the chain; a quote would end them early.
    for (const auto& variable : variables)
        (void)windows_quoted_path(variable.second);
    return variables;
}

QString windows_console_command_line(const QString& working_directory, const QString& runtime_temp,
                                     const QString& engine_dir) {
    // The folders reach cmd.exe through the environment (windows_console_environment), never in
    // the command text: cmd.exe expands %NAME% in its command line once, so a folder named with
    // "%" could otherwise change what the line does, while a value expanded from a variable is
    // not expanded again and stays inside its quotes.
    (void)windows_console_environment(working_directory, runtime_temp, engine_dir);
    const QStringList chain{
        QStringLiteral("cd /d \"%VEXLO_CONSOLE_FOLDER%\""),
        // In brackets: an "if" takes the rest of its line, every "&&" link after it included, as
        // its command, so once the folder existed the links after it would never run.
        QStringLiteral("(if not exist \"%VEXLO_CONSOLE_TEMP%\" mkdir \"%VEXLO_CONSOLE_TEMP%\")"),
        QStringLiteral("set \"TEMP=%VEXLO_CONSOLE_TEMP%\""),
        QStringLiteral("set \"TMP=%VEXLO_CONSOLE_TEMP%\""),
        QStringLiteral("set \"PATH=%VEXLO_CONSOLE_ENGINE%;%PATH%\""),
        QStringLiteral("title ") + APP_NAME + QStringLiteral(" Console"),
        QStringLiteral("echo Type yt-dlp [youtube-url] and press Enter."),
        QStringLiteral("cmd"),
    };
    // cmd.exe reads everything after /K as one command line and does not follow the C runtime's
    // quoting rules, so the chain goes in as written rather than through QProcess's quoting.
    return QStringLiteral("/K ") + chain.join(QStringLiteral(" && "));
}

} // namespace vexlo::platform
