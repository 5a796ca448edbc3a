// Desktop hand-offs on Windows: the shell's open action and consoles of cmd.exe.

#include "vexlo/core/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/controller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

#include <shellapi.h>

namespace vexlo::platform {

void open_path(const QString& path) {
    HandoffRequest request;
    request.open_path = path;
    perform_handoff(request);
}

void start_console_script(const QString& script, const QString& working_directory, const QString& app_root) {
    HandoffRequest request;
    request.program = QDir::toNativeSeparators(script);
    request.arguments = {working_directory};
    request.working_directory = app_root;
    perform_handoff(request);
}

void start_console(const QString& working_directory, const QString& runtime_temp, const QString& engine_dir) {
    const QString work = QDir::toNativeSeparators(working_directory);
    const QString temp = QDir::toNativeSeparators(runtime_temp);
    const QString engine = QDir::toNativeSeparators(engine_dir);
    const QStringList chain{
        QStringLiteral("cd /d \"%1\"").arg(work),
        QStringLiteral("if not exist \"%1\" mkdir \"%1\"").arg(temp),
        QStringLiteral("set \"TEMP=%1\"").arg(temp),
        QStringLiteral("set \"TMP=%1\"").arg(temp),
        QStringLiteral("set \"PATH=%1;%PATH%\"").arg(engine),
        QStringLiteral("title ") + APP_NAME + QStringLiteral(" Console"),
        QStringLiteral("echo Type yt-dlp [youtube-url] and press Enter."),
        QStringLiteral("cmd"),
    };
    HandoffRequest request;
    request.program = QStringLiteral("cmd.exe");
    // cmd.exe reads everything after /K as one command line and does not follow the C runtime's
    // quoting rules, so the chain goes in as written rather than through QProcess's quoting. The
    // line starts with "cd", not a quote, so cmd.exe strips no quotes from it. Windows paths
    // cannot hold a double quote, so every path stays inside its own pair.
    request.native_arguments = QStringLiteral("/K ") + chain.join(QStringLiteral(" && "));
    request.working_directory = working_directory;
    perform_handoff(request);
}

void carry_out_handoff(const HandoffRequest& request) {
    if (!request.open_path.isEmpty()) {
        const std::wstring path = QDir::toNativeSeparators(request.open_path).toStdWString();
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) {
            const QString reason = result == SE_ERR_NOASSOC || result == SE_ERR_ASSOCINCOMPLETE
                                       ? QStringLiteral("no application is associated with this type of file")
                                       : QStringLiteral("the Windows shell reported error %1").arg(result);
            throw EngineError(
                QStringLiteral("Could not open %1: %2").arg(QDir::toNativeSeparators(request.open_path), reason)
                    .toStdString());
        }
        return;
    }
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.native_arguments.isEmpty())
        process.setNativeArguments(request.native_arguments);
    if (!request.working_directory.isEmpty())
        process.setWorkingDirectory(request.working_directory);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    // A console program started from a windowed one: give it a visible console of its own.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NEW_CONSOLE;
    });
    if (!process.startDetached()) {
        throw EngineError(QStringLiteral("Could not start %1: %2")
                              .arg(QFileInfo(request.program).fileName(), process.errorString())
                              .toStdString());
    }
}

} // namespace vexlo::platform
