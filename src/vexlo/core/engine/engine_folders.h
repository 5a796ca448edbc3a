#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexlo {

// Where the engine programs come from: the application folder's engine/ (read-only once
// installed) and engine/ in the per-user data folder, which the program's own update fills.
struct EngineFolders {
    QString app_engine;
    QString user_engine; // empty: no per-user folder is used
};

// engine/ inside the per-user data folder.
QString user_engine_dir(const QString& data_root);

// Whether the path is a regular file (links followed) that this user may run.
bool runnable_file(const QString& path);

// The path of the tool `base_name` ("yt-dlp", "ffmpeg" ...): the per-user folder's when it holds
// one that can run, else the application folder's (whether it exists or not).
QString engine_tool_path(const EngineFolders& folders, const QString& base_name);

// The folders a console puts first on PATH, in order: the per-user folder when it holds a tool
// (or deno) that can run, then the application folder's.
QStringList engine_path_folders(const EngineFolders& folders);

// The release date a yt-dlp version stands for ("2023.03.04", "2024.12.13.1", "2025.01.02.232310"
// for a nightly build); empty when the text is no such version.
std::optional<QDate> engine_version_date(const QString& version);
// Whole days from the release to `today`; empty when the version names no date.
std::optional<int> engine_age_days(const QString& version, const QDate& today);

// Older than this, the start-up log says so.
inline constexpr int ENGINE_AGE_NOTICE_DAYS = 90;
// The log line for a yt-dlp older than ENGINE_AGE_NOTICE_DAYS; empty when it is not (or its
// version names no date).
QString engine_age_notice(const QString& version, const QDate& today);

// Runs `program` with `arguments` and returns the first line it prints, trimmed; empty when it
// cannot start, fails or does not answer within `timeout_ms`. Blocks: workers only.
QString program_version_line(const QString& program, const QStringList& arguments, int timeout_ms = 20000);
// The version line of `program`, remembered in `cache_file` with the program's path, size and
// time of change: a start-up asks the program only when it changed (starting yt-dlp costs a
// Python start). An answer that is empty is not remembered.
QString known_version_line(const QString& cache_file, const QString& program, const QStringList& arguments);
// The remembered answer alone, when the program is unchanged (reads one small file, runs nothing).
std::optional<QString> remembered_version_line(const QString& cache_file, const QString& program,
                                               const QStringList& arguments);
// "engine_version.json" in the data folder.
QString engine_version_cache_path(const QString& data_root);
// "ffmpeg version 5.1.6-0+deb12u1 Copyright ..." -> "5.1.6-0+deb12u1".
QString ffmpeg_version_from_line(const QString& line);

// A JavaScript runtime yt-dlp may use for YouTube (js_runtime.h finds and judges them).
struct JsRuntimeFacts {
    QString name;                  // "deno", "node", "quickjs" or "bun"; empty when none is found
    QString path;                  // where it is
    QString version;               // its answer's first line; empty when it did not answer
    bool accepted = false;         // at a version yt-dlp accepts
    bool in_engine_folder = false; // in an engine folder (yt-dlp is told about it), else on PATH
};

// What the engine window shows about the programs in use. Reading it runs the programs: workers
// only.
struct EngineFacts {
    QString yt_dlp_path;
    QString yt_dlp_version;        // empty: it did not answer
    bool yt_dlp_installed = false; // a file is there (it may still not run)
    QString ffmpeg_path;
    QString ffmpeg_version;
    bool ffmpeg_installed = false;
    JsRuntimeFacts js_runtime;
};
// `runtime_version_cache` remembers the engine folders' deno's answer (js_runtime.h).
EngineFacts read_engine_facts(const EngineFolders& folders, const QString& runtime_version_cache = QString());

// The engine's own choices, in "engine.json" in the data folder (never in the settings file).
struct EngineOptions {
    bool check_at_startup = false;
};
QString engine_options_path(const QString& data_root);
// Missing or unreadable: the defaults.
EngineOptions load_engine_options(const QString& data_root);
// Throws StorageError.
void save_engine_options(const QString& data_root, const EngineOptions& options);

} // namespace vexlo
