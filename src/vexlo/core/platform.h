#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QProcess;

// Everything whose answer differs by operating system. Windows names and facilities are the
// reference; the Linux side substitutes the nearest native facility.
namespace vexlo::platform {

// "yt-dlp" -> "yt-dlp.exe" on Windows, unchanged elsewhere.
QString tool_file_name(const QString& base_name);

// A Windows program file name ("Vexlo Launcher.exe") as it is named on this system.
QString program_file_name(const QString& windows_name);

// The console helper script: "Open Vexlo Console.cmd" on Windows, "Open Vexlo Console.sh" elsewhere.
QString console_script_name();

// The per-user data root: LOCALAPPDATA when set and not empty; on Linux otherwise
// XDG_DATA_HOME, then ~/.local/share. Empty on Windows when LOCALAPPDATA is missing.
QString local_app_data_root();

// Prepares a process so that no console window opens for it (Windows); nothing elsewhere.
void hide_console_window(QProcess& process);

// Writes the file's data still held in memory out to the disk. Returns false when the file cannot
// be opened or flushed; nothing is changed either way.
bool flush_file_to_disk(const QString& path);

// Whether a regular file (not a folder) exists at the path, links followed.
bool is_regular_file(const QString& path);
// is_regular_file for many paths at once, in order (false for an empty path). Where the system
// allows it, a folder that holds many of the paths is read once instead of asking for each.
QList<bool> regular_files(const QStringList& paths);

// The line end of text files this system's users edit: "\r\n" on Windows, "\n" elsewhere.
QByteArray text_line_end();

// Desktop hand-offs. Each one either happens or throws EngineError with a message for the user
// (no program to open files with, no terminal emulator, a child that cannot start).

// One thing handed to the desktop: a path for the desktop's open action (`open_path` set) or a
// program started detached from an argument list.
struct HandoffRequest {
    QString open_path;         // the path given to the open action; empty for a program start
    QString program;           // the program started (on Linux also the opener of `open_path`)
    QStringList arguments;
    QString native_arguments;  // Windows: command-line text appended as written
    QString working_directory; // empty: the program's current folder
    std::optional<QProcessEnvironment> environment; // empty: the program's own environment
};

// Opens a file with its associated application, or a folder in the file manager.
void open_path(const QString& path);

// Starts the console helper script in a console window of its own, with the working folder as
// its one argument and `app_root` as its current folder.
void start_console_script(const QString& script, const QString& working_directory, const QString& app_root);

// Opens a console in `working_directory` with TEMP and TMP set to `runtime_temp` (created when
// missing) and `engine_dir` in front of PATH.
void start_console(const QString& working_directory, const QString& runtime_temp, const QString& engine_dir);

// The Windows console fall-back: the text after cmd.exe on its command line, "/K" and the eight
// links joined by " && ". Paths use backslashes and stand inside double quotes; a path holding a
// double quote would close them early and is refused (EngineError).
QString windows_console_command_line(const QString& working_directory, const QString& runtime_temp,
                                     const QString& engine_dir);
// A path between double quotes as cmd.exe reads it (& | < > ^ are plain there); refuses a quote.
QString windows_quoted_path(const QString& path);

// Test seam: while a recorder is set, requests are handed to it instead of being carried out.
// Everything before the start (finding the opener or the terminal, building the arguments) still
// runs, so its failures are still raised.
using HandoffRecorder = std::function<void(const HandoffRequest&)>;
void set_handoff_recorder(HandoffRecorder recorder);

// Carries out a request, or gives it to the recorder. Used by the per-system files.
void perform_handoff(const HandoffRequest& request);
// The per-system part of perform_handoff: really starts the program or opens the path.
void carry_out_handoff(const HandoffRequest& request);

} // namespace vexlo::platform
