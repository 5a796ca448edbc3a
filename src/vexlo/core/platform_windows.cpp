// Desktop hand-offs on Windows: the shell's open action and consoles of cmd.exe.

#include "vexlo/core/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/controller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace vexlo::platform {

namespace {

// A path as cmd.exe reads it between double quotes, where & | < > ^ are plain characters. No
// Windows path holds a double quote; a text that does could close the quotes, so it is refused.
QString quoted_for_cmd(const QString& path) {
    if (path.contains(QLatin1Char('"')))
        throw EngineError(QStringLiteral("The folder name %1 is not valid.").arg(path).toStdString());
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The system's own cmd.exe by full path, so no cmd.exe in the current folder is picked up.
QString system_cmd() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("cmd.exe");
    return QString::fromWCharArray(folder, int(length)) + QStringLiteral("\\cmd.exe");
}

} // namespace

void open_path(const QString& path) {
    HandoffRequest request;
    request.open_path = path;
    perform_handoff(request);
}

void start_console_script(const QString& script, const QString& working_directory, const QString& app_root) {
    HandoffRequest request;
    request.program = QDir::toNativeSeparators(script);
    // A .cmd script runs in cmd.exe, which would read & or | in an unquoted argument as commands
    // (QProcess quotes only arguments with spaces), so the one argument is always quoted.
    request.native_arguments = quoted_for_cmd(working_directory);
    request.working_directory = app_root;
    perform_handoff(request);
}

void start_console(const QString& working_directory, const QString& runtime_temp, const QString& engine_dir) {
    const QString work = quoted_for_cmd(QDir::toNativeSeparators(working_directory));
    const QString temp = QDir::toNativeSeparators(runtime_temp);
    const QString engine = QDir::toNativeSeparators(engine_dir);
    const QString quoted_temp = quoted_for_cmd(temp);
    (void)quoted_for_cmd(engine); // only refuses a quote, which would end the PATH pair early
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
    HandoffRequest request;
    request.program = system_cmd();
    // cmd.exe reads everything after /K as one command line and does not follow the C runtime's
    // quoting rules, so the chain goes in as written rather than through QProcess's quoting. The
    // line starts with "cd", not a quote, so cmd.exe strips no quotes from it, and every path
    // stays inside its own pair of quotes.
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
