// A stand-in for the engine's programs in the Windows tests: under Wine a Windows program gets
// no output or exit code from a Linux one, so the real yt-dlp, ffmpeg and deno cannot serve there.
// It plays yt-dlp, ffmpeg, ffprobe, ffplay or deno, chosen by the first of:
//   1. an answer appended to the program file itself (a test writes a copy with a role, a version
//      line and an exit code: a "new release" that answers like the real one, whatever file name
//      the updater gives it);
//   2. a role file beside it, "<program>.role", in the same "key=value" lines (or the role alone);
//   3. its file name: yt-dlp, ffmpeg, ffprobe, ffplay or deno;
//   4. its arguments: the calls Vexlo makes to each program tell them apart.
// Anything else makes it a helper that reports on itself. It prints what the real program prints
// in the calls Vexlo makes and writes the files it writes. Every start appends its arguments, one
// line each, to the file named by VEXLO_STANDIN_LOG when that is set, after a line
// "[<program> <process id> <its own path>]".

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const VIDEO_ID = "StandIn0001";
const char* const TITLE = "Stand-in clip";
// Begins the answer a test appends to a copy of this program (see own_answer).
const char* const ANSWER_MARK = "\n#vexlo-standin-answer\n";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void log_start(const std::string& program, const std::string& self, const std::vector<std::string>& args) {
    const std::string log = environment("VEXLO_STANDIN_LOG");
    if (log.empty())
        return;
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << "[" << program << " " << GetCurrentProcessId() << " " << self << "]\n";
    for (const std::string& arg : args)
        out << arg << "\n";
}

std::string value_after(const std::vector<std::string>& args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option)
            return args[i + 1];
    return {};
}

bool has(const std::vector<std::string>& args, const std::string& option) {
    for (const std::string& arg : args)
        if (arg == option)
            return true;
    return false;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Starts this program again as "child" and returns its process id (0 when that failed): the
// grandchild a download's process tree must end as well.
DWORD start_child(const std::string& pid_file) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --standin-child";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::ofstream(pid_file) << info.dwProcessId << "\n";
    return info.dwProcessId;
}

// yt-dlp's output template with the fields Vexlo's templates use filled in.
std::string fill_template(std::string text, const std::string& ext) {
    text = std::regex_replace(text, std::regex(R"(%\(title\)[^a-zA-Z]*[sB])"), TITLE);
    text = std::regex_replace(text, std::regex(R"(%\(id\)s)"), VIDEO_ID);
    text = std::regex_replace(text, std::regex(R"(%\(ext\)s)"), ext);
    text = std::regex_replace(text, std::regex(R"(%\([a-z_]+\)[^a-zA-Z]*[a-zA-Z])"), "");
    text = std::regex_replace(text, std::regex("%%"), "%");
    return text;
}

// The run's token, as Vexlo's download puts it into the file marker's template
// ("after_move:QVS_FILE|<token>|%(filepath)j"): every marker line the stand-in prints carries it.
std::string marker_token(const std::vector<std::string>& args) {
    const std::string head = "after_move:QVS_FILE|";
    for (const std::string& arg : args) {
        if (arg.compare(0, head.size(), head) == 0)
            return arg.substr(head.size(), arg.find('|', head.size()) - head.size());
    }
    return std::string();
}

// A text as yt-dlp's "j" conversion prints it: a JSON string.
std::string json_text(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

int yt_dlp(const std::vector<std::string>& args) {
    const std::string url = args.empty() ? "" : args.back();
    if (url.find("unavailable") != std::string::npos) {
        std::cerr << "ERROR: [youtube] " << VIDEO_ID << ": Video unavailable" << std::endl;
        return 1;
    }
    if (has(args, "--dump-single-json")) {
        std::cout << "{\"id\": \"" << VIDEO_ID << "\", \"title\": \"" << TITLE
                  << "\", \"duration\": 125, \"webpage_url\": \"" << url
                  << "\", \"ext\": \"mp4\", \"width\": 1280, \"height\": 720, \"resolution\": \"1280x720\", "
                     "\"filesize_approx\": 10485760, \"uploader\": \"Stand-in\", \"thumbnail\": \"\", "
                     "\"formats\": [{\"format_id\": \"22\", \"ext\": \"mp4\", \"height\": 720, "
                     "\"filesize\": 10485760}]}"
                  << std::endl;
        return 0;
    }
    const std::string output = value_after(args, "-o");
    if (output.empty()) {
        std::cerr << "ERROR: the stand-in knows no such call" << std::endl;
        return 2;
    }
    const bool audio = has(args, "-x");
    const std::string path = fill_template(output, audio ? "mp3" : "mp4");
    const std::string stem = path.substr(0, path.rfind('.'));
    std::cout << "[youtube] " << VIDEO_ID << ": Downloading webpage" << std::endl;
    const std::string token = marker_token(args);
    std::cout << "QVS_NAME|" << token << "|[" << json_text(path) << ",\"NA\",\"NA\",\"NA\"]" << std::endl;
    const bool slow = url.find("slow") != std::string::npos;
    if (slow) {
        // A download that takes long, with a helper process of its own (as yt-dlp runs ffmpeg).
        start_child(stem + ".child-pid");
        std::ofstream(path + ".part", std::ios::binary) << "partial";
    }
    const char* const totals = "10.00MiB";
    for (int step = 1; step <= 10; ++step) {
        char line[160];
        std::snprintf(line, sizeof line, " %5.1f%%|%5.2fMiB|%s|00:%02d|%5.2fMiB/s", step * 10.0, step * 1.0,
                      totals, 10 - step, 2.0);
        std::cout << "QVS_PROGRESS|" << token << "|" << json_text(path + ".part") << "|" << json_text(path)
                  << "|" << line << std::endl;
        sleep_ms(slow ? 3000 : 20);
    }
    std::remove((path + ".part").c_str());
    std::ofstream(path, std::ios::binary) << "stand-in media " << (audio ? "audio" : "video") << "\n";
    std::cout << "QVS_FILE|" << token << "|" << json_text(path) << std::endl;
    return 0;
}

int ffprobe(const std::vector<std::string>& args) {
    const std::string path = args.empty() ? "" : args.back();
    const bool audio = path.size() > 4 && path.substr(path.size() - 4) == ".mp3";
    std::cout << "{\"streams\": [";
    if (!audio)
        std::cout << "{\"codec_type\": \"video\", \"width\": 1280, \"height\": 720}, ";
    std::cout << "{\"codec_type\": \"audio\"}], \"format\": {\"duration\": \"125.000000\", "
                 "\"format_name\": \"mov,mp4,m4a,3gp,3g2,mj2\"}}"
              << std::endl;
    return 0;
}

// ffplay: plays until it is ended, or for the length given by -t.
int ffplay(const std::vector<std::string>& args) {
    const std::string seconds = value_after(args, "-t");
    const int total_ms = seconds.empty() ? 120000 : int(std::atof(seconds.c_str()) * 1000);
    for (int waited = 0; waited < total_ms; waited += 50)
        sleep_ms(50);
    return 0;
}

// The helper: "--standin-child" waits to be ended; "--console-window" says whether this process
// has a console window ("window" or "none"); "--print-env NAME" prints a variable.
int helper(const std::vector<std::string>& args) {
    if (has(args, "--standin-child")) {
        sleep_ms(120000);
        return 0;
    }
    if (has(args, "--console-window")) {
        std::cout << (GetConsoleWindow() ? "window" : "none") << std::endl;
        return 0;
    }
    const std::string name = value_after(args, "--print-env");
    if (!name.empty()) {
        std::cout << environment(name.c_str()) << std::endl;
        return 0;
    }
    return 3;
}

// What a copy was told to be: "role", "version" (the first line of its version answer) and
// "exit" (the exit code of that answer), from "key=value" lines; a line alone names the role, and
// one that begins with "#" is a comment.
struct Answer {
    std::string role;
    std::string version;
    int exit_code = 0;
    bool has_version = false;
};

void read_answer(const std::string& text, Answer& answer) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '#')
            continue; // a comment: a copy that differs from another only there
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            if (answer.role.empty() && !line.empty())
                answer.role = line;
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "role")
            answer.role = value;
        else if (key == "version") {
            answer.version = value;
            answer.has_version = true;
        } else if (key == "exit")
            answer.exit_code = std::atoi(value.c_str());
    }
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The answer appended to this program's own file (after the last ANSWER_MARK), then the role
// file beside it.
Answer own_answer(const std::string& self) {
    Answer answer;
    const std::string bytes = file_text(self);
    // The program holds the mark itself (as text among its constants, followed by other bytes):
    // an answer is the text after the last mark, and only text.
    const size_t mark = bytes.rfind(ANSWER_MARK);
    if (mark != std::string::npos) {
        const std::string text = bytes.substr(mark + std::strlen(ANSWER_MARK));
        bool printable = true;
        for (const char c : text)
            printable = printable && (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x20);
        if (printable)
            read_answer(text, answer);
    }
    if (answer.role.empty() && !answer.has_version) {
        std::ifstream role_file(self + ".role", std::ios::binary);
        if (role_file)
            read_answer(
                std::string(std::istreambuf_iterator<char>(role_file), std::istreambuf_iterator<char>()),
                answer);
    }
    return answer;
}

// The program Vexlo means by these arguments.
std::string role_from_arguments(const std::vector<std::string>& args) {
    if (has(args, "-show_streams") || has(args, "-show_format") || has(args, "-print_format"))
        return "ffprobe";
    if (has(args, "-autoexit") || has(args, "-nodisp"))
        return "ffplay";
    if (has(args, "-version") || has(args, "-i"))
        return "ffmpeg";
    if (has(args, "--version") || has(args, "--dump-single-json") || has(args, "-o"))
        return "yt-dlp";
    return {};
}

// The first line each program prints for its version, unless the copy was told another.
std::string default_version(const std::string& role) {
    if (role == "yt-dlp")
        return "2026.12.01";
    if (role == "deno")
        return "deno 2.8.0 (stable, release, x86_64-pc-windows-msvc)";
    return role + " version 7.1-standin Copyright (c) 2000-2024 the FFmpeg developers";
}

bool asks_version(const std::string& role, const std::vector<std::string>& args) {
    if (role == "yt-dlp" || role == "deno")
        return has(args, "--version");
    return has(args, "-version");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string name = self;
    name = name.substr(name.find_last_of("\\/") + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    const Answer answer = own_answer(self);
    std::string role = answer.role;
    if (role.empty() &&
        (name == "yt-dlp" || name == "ffmpeg" || name == "ffprobe" || name == "ffplay" || name == "deno"))
        role = name;
    if (role.empty() && !has(args, "--standin-child") && !has(args, "--console-window") &&
        !has(args, "--print-env"))
        role = role_from_arguments(args);
    log_start(role.empty() ? name : role, self, args);
    if (role.empty())
        return helper(args);
    // A copy told to fail answers every call as a broken program does (as the test's shell
    // scripts on Linux): its line, and its exit code.
    if (asks_version(role, args) || (answer.has_version && answer.exit_code != 0)) {
        std::cout << (answer.has_version ? answer.version : default_version(role)) << std::endl;
        return answer.exit_code;
    }
    if (role == "yt-dlp")
        return yt_dlp(args);
    if (role == "ffprobe")
        return ffprobe(args);
    if (role == "ffplay")
        return ffplay(args);
    if (role == "ffmpeg")
        return 0;
    std::cerr << "error: the stand-in's " << role << " knows no such call" << std::endl;
    return 2;
}
