#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QFile;
class QObject;
class QProcess;

// Everything whose answer differs by operating system. Windows names and facilities are the
// reference; the Linux side substitutes the nearest native facility.
namespace vexlo::platform {

// "yt-dlp" -> "yt-dlp.exe" on Windows, unchanged elsewhere.
QString tool_file_name(const QString& base_name);

// A Windows program file name ("Vexlo Launcher.exe") as it is named on this system.
QString program_file_name(const QString& windows_name);

// The release files this system runs. yt-dlp: the standalone "yt-dlp_linux" on Linux x86-64,
// "yt-dlp.exe" on Windows, the "yt-dlp" zipapp (run by the system's python3) elsewhere. deno: the
// zip of its release for this system ("deno-x86_64-unknown-linux-gnu.zip" ...); empty where deno
// publishes none. ffmpeg: yt-dlp's FFmpeg build for this system
// ("ffmpeg-master-latest-linux64-gpl.tar.xz", "ffmpeg-master-latest-win64-gpl.zip" ...); empty
// where there is none.
QString yt_dlp_release_asset();
QString deno_release_asset();
QString ffmpeg_release_asset();

// The console helper script: "Open Vexlo Console.cmd" on Windows, "Open Vexlo Console.sh" elsewhere.
QString console_script_name();

// The per-user data root: LOCALAPPDATA when set and not empty; on Linux otherwise
// XDG_DATA_HOME, then ~/.local/share. Empty on Windows when LOCALAPPDATA is missing.
QString local_app_data_root();

// Prepares a process so that no console window opens for it (Windows); nothing elsewhere.
void hide_console_window(QProcess& process);

// Runs `handler` on the thread of `context` (the window thread, in its event loop) when the program
// is asked to end from outside: SIGTERM, SIGINT or SIGHUP on Linux (a logout, `kill`, a closed
// terminal); Ctrl+C, Ctrl+Break or the closing of an attached console, a logoff or a shutdown on
// Windows. Such a request no longer ends the program at once; `handler` decides. Set up once, after
// the event loop's objects exist; later requests while the handler runs are ignored.
void on_end_request(QObject* context, std::function<void()> handler);

// An exclusive lock that the programs sharing a data folder take around a change of one of its
// files (`name` tells the changes apart). The system drops it when the holder ends in any way,
// a crash included, so a lock is never left behind. Linux locks the folder itself (flock) and
// adds no file; Windows holds "<name>.lock" open unshared and has it deleted when it is closed.
class FolderLock {
public:
    // Waits up to `wait_ms` for the lock; held() says whether it was taken.
    FolderLock(const QString& folder, const QString& name, int wait_ms);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    intptr_t handle_ = -1;
    bool held_ = false;
};

// Writes the file's data still held in memory out to the disk. Returns false when the file cannot
// be opened or flushed; nothing is changed either way.
bool flush_file_to_disk(const QString& path);

// The steps of a save that replaces a file whole (write_file_atomically in the store). Each returns
// an empty text when it worked, else the system's reason ("No space left on device").
//
// Writes the open file's data out to the disk and waits until it is there. A full disk or a
// failing device may show only here, after every write seemed to work.
QString sync_file_data(QFile& file);
// Puts the file `from` in the place of `to` in one step, replacing a file that stands there.
QString replace_file(const QString& from, const QString& to);
// Opens `file` for writing as a new file in `folder` that has no name yet (Linux:
// O_TMPFILE), so a program killed while it writes leaves nothing behind. False where the system or the file
// system has no such files; the caller then writes a named one.
bool open_unnamed_file(QFile& file, const QString& folder);
// Gives a file from open_unnamed_file the name `name` (a new name in its folder).
QString name_unnamed_file(QFile& file, const QString& name);

// How read_regular_file went.
enum class FileRead { Read, Missing, NotRegular, TooLarge, Failed };
// Reads the file at `path` (links followed) whole into `out` when it is a regular file of at most
// `max_bytes`, reading no more than `max_bytes` + 1 bytes whatever the file claims. Anything else
// (a FIFO, a device, a folder) is opened without waiting on it, or not at all, and refused.
FileRead read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out);

// Single names in a folder the program keeps for itself (the per-user engine folder). None of
// these follows a link: a name that is a link, dangling or not, is seen, moved and removed as the
// link, so nothing outside the folder is read, written or deleted through one. Each returns an
// empty text when it worked, else the system's reason.
//
// Whether anything (a file, a folder, a link) has this name.
bool entry_exists(const QString& path);
// Removes the name itself; a name that is not there is no error. A real folder is refused.
QString remove_entry(const QString& path);
// Renames in one system call (Linux renameat2/rename, Windows MoveFileExW), never by copying. When
// `replace` is false an entry already named `to` makes it fail and stays as it was.
QString move_entry(const QString& from, const QString& to, bool replace);
// Empty when `path` is a real folder (not a link to one) owned by this user; else why not.
QString check_own_folder(const QString& path);

// Lowers the calling thread's scheduling priority, so its work (and on Linux the programs it starts,
// which inherit it) yields the processor to the window thread: for background work that a user
// does not wait on from moment to moment (fetching and checking a yt-dlp update, reading versions).
void lower_this_thread_priority();

// Whether two file names that differ only in letter case name the same file here (Windows) or not.
Qt::CaseSensitivity file_name_case();

// Whether a regular file (not a folder) exists at the path, links followed.
bool is_regular_file(const QString& path);
// is_regular_file for many paths at once, in order (false for an empty path). Where the system
// allows it, a folder that holds many of the paths is read once instead of asking for each.
QList<bool> regular_files(const QStringList& paths);

// The line end of text files this system's users edit: "\r\n" on Windows, "\n" elsewhere.
QByteArray text_line_end();

// Stopping a child process by its id. Terminate asks it to end (SIGTERM on Linux; on Windows a
// close message to its windows, or an immediate end when it has none); Kill ends it at once.
// Asking a process that has already ended does nothing.
enum class StopRequest { Terminate, Kill };
void request_process_stop(qint64 pid, StopRequest how);

// Test seam: while a filter is set, it sees every stop request first and the request is carried
// out only when the filter returns true (a test can stand in for a process that ignores both).
using StopFilter = std::function<bool(qint64 pid, StopRequest how)>;
void set_stop_filter(StopFilter filter);
// The per-system part of request_process_stop.
void deliver_process_stop(qint64 pid, StopRequest how);

// A child process together with every process it starts (yt-dlp and the ffmpeg it runs), so the
// whole set can be ended at once. Linux puts the child at the head of a process group of its own;
// Windows puts it into a job object that ends its members when it is closed. stop() and alive()
// may be called from any thread.
class ProcessTree {
public:
    ProcessTree() = default;
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Before the start: prepares the process to lead a tree of its own.
    static void prepare(QProcess& process);
    // After a successful start: takes the started child in; its later children follow it.
    void adopt(const QProcess& process);
    // Terminate asks every member to end; Kill ends them at once. Does nothing before adopt().
    void stop(StopRequest how);
    // Whether a member still runs (ended ones not yet reaped do not count).
    bool alive() const;

private:
    std::atomic<intptr_t> handle_{-1}; // Linux: the process group id; Windows: the job object
};

// The player window's status line when the player handed the file to the desktop because ffplay
// is missing (it names the system that opened it).
QString media_app_fallback_text();

// Desktop hand-offs. Each one either happens or throws EngineError with a message for the user
// (no program to open files with, no terminal emulator, a child that cannot start).

// One thing handed to the desktop: a path for the desktop's open action (`open_path` set) or a
// program started detached from an argument list.
struct HandoffRequest {
    QString open_path; // the path given to the open action; empty for a program start
    QString program;   // the program started (on Linux also the opener of `open_path`)
    QStringList arguments;
    QString native_arguments;                       // Windows: command-line text appended as written
    QString working_directory;                      // empty: the program's current folder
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

// The launcher's console fall-back: a plain console in `working_directory` that shows the hint line
// "Type yt-dlp [youtube-url] and press Enter." and waits at a prompt, with the program's own
// environment (no TEMP, TMP or PATH changes, no title).
void start_hint_console(const QString& working_directory);

// What the launcher calls itself in its introduction: "EXE" on Windows, "app" elsewhere.
QString launcher_kind_name();

// The Windows console fall-back: the text after cmd.exe on its command line, "/K" and the eight
// links joined by " && ". The folders are not in it: each link names its folder's variable of
// windows_console_environment inside double quotes, so cmd.exe never expands what a folder's
// name holds. A path holding a double quote would close them early and is refused (EngineError).
QString windows_console_command_line(const QString& working_directory, const QString& runtime_temp,
                                     const QString& engine_dir);
// The variables the fall-back's command line reads, with the folders in backslash form.
QList<std::pair<QString, QString>> windows_console_environment(const QString& working_directory,
                                                               const QString& runtime_temp,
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
