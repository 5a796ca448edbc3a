// Desktop hand-offs on Windows: the shell's open action and consoles of cmd.exe.

#include "vexlo/core/platform/platform.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/engine_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>

#include <atomic>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <shellapi.h>

namespace vexlo::platform {

namespace {

// Qt gives each thread that runs a QRegularExpression through PCRE2's just-in-time compiler a
// thread_local stack holder. Built with MinGW-w64's emulated thread-local storage, its destructor
// runs after the thread's storage is gone and reads freed memory as the thread ends: every worker
// thread that matched a pattern crashed at its end (seen under Wine with Qt 6.4.2 and g++ 12). The
// interpreter matches the same patterns; it is used unless the user chose otherwise. This runs
// while the program loads, before any thread or pattern exists.
[[maybe_unused]] const bool regexp_jit_chosen = [] {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();

} // namespace

QString tool_file_name(const QString& base_name) {
    return base_name + QStringLiteral(".exe");
}

QString program_file_name(const QString& windows_name) {
    return windows_name;
}

QString yt_dlp_release_asset() {
    return QStringLiteral("yt-dlp.exe");
}

QString deno_release_asset() {
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64")
               ? QStringLiteral("deno-x86_64-pc-windows-msvc.zip")
               : QString();
}

QString ffmpeg_release_asset() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64"))
        return QStringLiteral("ffmpeg-master-latest-win64-gpl.zip");
    if (cpu == QLatin1String("arm64"))
        return QStringLiteral("ffmpeg-master-latest-winarm64-gpl.zip");
    return QString();
}

QString console_script_name() {
    return QStringLiteral("Open Vexlo Console.cmd");
}

QString local_app_data_root() {
    return qEnvironmentVariable("LOCALAPPDATA");
}

void hide_console_window(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

FolderLock::FolderLock(const QString& folder, const QString& name, int wait_ms) {
    // An unshared handle on a file of the folder; the system closes it, and so deletes the file,
    // when the program ends however it ends.
    const std::wstring path =
        QDir::toNativeSeparators(QDir(folder).filePath(name + QStringLiteral(".lock"))).toStdWString();
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(file);
            held_ = true;
            return;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            GetTickCount64() - start >= static_cast<ULONGLONG>(wait_ms))
            return;
        Sleep(2);
    }
}

FolderLock::~FolderLock() {
    if (held_)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool flush_file_to_disk(const QString& path) {
    // FlushFileBuffers needs a handle with write access; nothing is written through it.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

namespace {

QString windows_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                             : QStringLiteral("Windows error %1").arg(code);
    if (text)
        LocalFree(text);
    return message;
}

} // namespace

QString sync_file_data(QFile& file) {
    if (!file.isOpen())
        return QStringLiteral("The file is not open.");
    // FlushFileBuffers writes out the system's cache of the file, whichever handle asks; it needs
    // one with write access, and Qt shares its own for writing.
    const std::wstring name = QDir::toNativeSeparators(file.fileName()).toStdWString();
    HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows_error_text(GetLastError());
    const bool flushed = FlushFileBuffers(handle) != 0;
    const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    return flushed ? QString() : windows_error_text(error);
}

QString replace_file(const QString& from, const QString& to) {
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // Write-through: the call returns once the new name is on the disk.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return windows_error_text(GetLastError());
}

bool open_unnamed_file(QFile&, const QString&) {
    return false; // no such files here: the save writes a named one
}

QString name_unnamed_file(QFile&, const QString&) {
    return QStringLiteral("Unnamed files are not available on Windows.");
}

namespace {

std::wstring native_path(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The token's user, or its default owner (an elevated administrator's new files belong to the
// Administrators group).
bool owned_by_this_user(PSID owner) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    bool owned = false;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
            continue;
        PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (EqualSid(owner, sid)) {
            owned = true;
            break;
        }
    }
    CloseHandle(token);
    return owned;
}

} // namespace

FileRead read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out) {
    out.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return FileRead::Missing;
    if (!info.isFile())
        return FileRead::NotRegular;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileRead::Failed;
    // Never more than one byte past the cap, whatever the file claims.
    out = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError) {
        out.clear();
        return FileRead::Failed;
    }
    if (out.size() > max_bytes) {
        out.clear();
        return FileRead::TooLarge;
    }
    return FileRead::Read;
}

bool entry_exists(const QString& path) {
    // The attributes of a link are its own: GetFileAttributesW does not follow it.
    return GetFileAttributesW(native_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

QString remove_entry(const QString& path) {
    const std::wstring name = native_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? QString()
                                                                              : windows_error_text(error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return QStringLiteral("it is a folder");
        // A link to a folder (or a junction): RemoveDirectoryW removes the link, not its target.
        return RemoveDirectoryW(name.c_str()) ? QString() : windows_error_text(GetLastError());
    }
    return DeleteFileW(name.c_str()) ? QString() : windows_error_text(GetLastError());
}

QString move_entry(const QString& from, const QString& to, bool replace) {
    // Without MOVEFILE_COPY_ALLOWED: a rename of the entry (a link moves as the link) or nothing.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), flags))
        return QString();
    return windows_error_text(GetLastError());
}

QString check_own_folder(const QString& path) {
    const std::wstring name = native_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windows_error_text(GetLastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("it is a link, not a folder");
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return QStringLiteral("it is not a folder");
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                             nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS)
        return windows_error_text(read);
    const bool owned = owner && owned_by_this_user(owner);
    LocalFree(descriptor);
    return owned ? QString() : QStringLiteral("it belongs to another user");
}

void lower_this_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

Qt::CaseSensitivity file_name_case() {
    return Qt::CaseInsensitive;
}

bool is_regular_file(const QString& path) {
    return QFileInfo(path).isFile();
}

QList<bool> regular_files(const QStringList& paths) {
    QList<bool> regular;
    regular.reserve(paths.size());
    for (const QString& path : paths)
        regular.append(!path.isEmpty() && is_regular_file(path));
    return regular;
}

QByteArray text_line_end() {
    return "\r\n";
}

namespace {

// The system's own cmd.exe by full path, so no cmd.exe in the current folder is picked up.
QString system_cmd() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("cmd.exe");
    return QString::fromWCharArray(folder, int(length)) + QStringLiteral("\\cmd.exe");
}

// The end-request handler and the window-thread object it runs on; set once by on_end_request.
QPointer<QObject> end_request_context;
std::function<void()> end_request_handler;
std::atomic<bool> end_request_taken{false};
std::atomic<bool> end_request_done{false};

// Runs on a thread the system starts for the console event. The handler is queued to the window
// thread; for the events after which the system ends the process anyway (console closed, logoff,
// shutdown), this waits a few seconds for it, so the choices are saved first.
BOOL WINAPI console_event(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (!end_request_taken.exchange(true) && end_request_context) {
        QMetaObject::invokeMethod(
            end_request_context.data(),
            [] {
                end_request_handler();
                end_request_done = true;
            },
            Qt::QueuedConnection);
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        for (int waited = 0; waited < 4000 && !end_request_done; waited += 50)
            Sleep(50);
    }
    return TRUE;
}

} // namespace

void on_end_request(QObject* context, std::function<void()> handler) {
    if (end_request_context)
        return; // set up already
    end_request_context = context;
    end_request_handler = std::move(handler);
    SetConsoleCtrlHandler(console_event, TRUE);
}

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
    request.native_arguments = windows_quoted_path(working_directory);
    request.working_directory = app_root;
    perform_handoff(request);
}

void start_console(const QString& working_directory, const QString& runtime_temp, const QString& engine_dir) {
    HandoffRequest request;
    request.program = system_cmd();
    request.native_arguments = windows_console_command_line(working_directory, runtime_temp, engine_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : windows_console_environment(working_directory, runtime_temp, engine_dir))
        environment.insert(name, value);
    request.environment = environment;
    request.working_directory = working_directory;
    perform_handoff(request);
}

void start_hint_console(const QString& working_directory) {
    HandoffRequest request;
    request.program = system_cmd();
    // cmd.exe takes everything after /K as one command line, written as it should run.
    request.native_arguments = QStringLiteral("/K echo Type yt-dlp [youtube-url] and press Enter.");
    request.working_directory = working_directory;
    perform_handoff(request);
}

QString launcher_kind_name() {
    return QStringLiteral("EXE");
}

namespace {

struct CloseRequest {
    DWORD pid;
    bool found;
};

BOOL CALLBACK post_close_to_window(HWND window, LPARAM param) {
    auto* request = reinterpret_cast<CloseRequest*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == request->pid) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        request->found = true;
    }
    return TRUE;
}

} // namespace

ProcessTree::~ProcessTree() {
    const intptr_t job = handle_.exchange(-1);
    if (job != -1)
        CloseHandle(reinterpret_cast<HANDLE>(job)); // ends what is still in the job
}

void ProcessTree::prepare(QProcess& /*process*/) {
    // The job object is made once the child exists (adopt); yt-dlp starts ffmpeg much later.
}

void ProcessTree::adopt(const QProcess& process) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    HANDLE child =
        OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
    const bool joined =
        child && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        AssignProcessToJobObject(job, child);
    if (child)
        CloseHandle(child);
    if (!joined) {
        CloseHandle(job);
        return;
    }
    const intptr_t previous = handle_.exchange(reinterpret_cast<intptr_t>(job));
    if (previous != -1)
        CloseHandle(reinterpret_cast<HANDLE>(previous));
}

void ProcessTree::stop(StopRequest /*how*/) {
    // Console programs without a window get no close request; both ways end the members at once.
    const intptr_t job = handle_.load();
    if (job != -1)
        TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
}

bool ProcessTree::alive() const {
    const intptr_t job = handle_.load();
    if (job == -1)
        return false;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(reinterpret_cast<HANDLE>(job), JobObjectBasicAccountingInformation, &info,
                                   sizeof info, nullptr))
        return false;
    return info.ActiveProcesses > 0;
}

void deliver_process_stop(qint64 pid, StopRequest how) {
    if (how == StopRequest::Terminate) {
        // A windowed program is asked to close; one without windows (ffplay -nodisp) would never
        // see the request, so it is ended at once.
        CloseRequest request{static_cast<DWORD>(pid), false};
        EnumWindows(post_close_to_window, reinterpret_cast<LPARAM>(&request));
        if (request.found)
            return;
    }
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return;
    TerminateProcess(process, 1);
    CloseHandle(process);
}

QString media_app_fallback_text() {
    return QStringLiteral("ffplay is not available, so Windows opened the file in your default media app.");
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
            throw EngineError(QStringLiteral("Could not open %1: %2")
                                  .arg(QDir::toNativeSeparators(request.open_path), reason)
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
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NEW_CONSOLE; });
    if (!process.startDetached()) {
        throw EngineError(QStringLiteral("Could not start %1: %2")
                              .arg(QFileInfo(request.program).fileName(), process.errorString())
                              .toStdString());
    }
}

} // namespace vexlo::platform
