#pragma once

#include <QString>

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

} // namespace vexlo::platform
