#include "vexlo/core/platform.h"

#include <QDir>
#include <QProcess>
#include <QtGlobal>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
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
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#else
    Q_UNUSED(process);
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

} // namespace vexlo::platform
