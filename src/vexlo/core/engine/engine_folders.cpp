/*
 * Decides which copy of each engine program is used and finds out what that copy is. A runnable
 * per-user copy wins over the one in the application's folder, and versions are learned by running
 * the program and reading its first line of output. Because that costs a process start, an answer
 * can be kept in a JSON file and reused while the program's path, size, time and arguments still
 * match. The engine options live in a JSON file of their own; reading falls back to defaults,
 * while a failed save reaches the caller as an exception.
 */
#include "vexlo/core/engine/engine_folders.h"

#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/js_runtime.h"

#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vexlo {

QString user_engine_dir(const QString& data_root) {
    return QDir(data_root).filePath(QStringLiteral("engine"));
}

// isFile() rules out folders, which usually carry the execute permission as well.
bool runnable_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString engine_tool_path(const EngineFolders& folders, const QString& base_name) {
    const QString name = platform::tool_file_name(base_name);
    if (!folders.user_engine.isEmpty()) {
        const QString user = QDir(folders.user_engine).filePath(name);
        // A per-user copy that is present but not executable is passed over in favour of the
        // application's.
        if (runnable_file(user))
            return user;
    }
    // Returned without a check, so the path may name a file that does not exist; read_engine_facts
    // tests for that itself.
    return QDir(folders.app_engine).filePath(name);
}

// The per-user folder comes first, so a search through the list prefers the same copies as
// engine_tool_path. It is listed once, and only if it holds at least one runnable tool.
QStringList engine_path_folders(const EngineFolders& folders) {
    QStringList result;
    if (!folders.user_engine.isEmpty()) {
        // deno too: yt-dlp typed by hand finds the same runtime the program hands it.
        for (const EngineToolInfo& tool : engine_tools()) {
            if (runnable_file(QDir(folders.user_engine).filePath(engine_tool_file_name(tool.tool)))) {
                result << folders.user_engine;
                break;
            }
        }
    }
    result << folders.app_engine;
    return result;
}

std::optional<QDate> engine_version_date(const QString& version) {
    // Takes "2025.1.5" and "2025.01.05" alike, and a fourth number as in "2025.01.05.1234", which
    // does not affect the date.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})(\\.\\d+)?$"));
    const QRegularExpressionMatch match = pattern.match(version.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks only the number of digits; a month of 13 or a 30th of February is turned
    // away here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<int> engine_age_days(const QString& version, const QDate& today) {
    const std::optional<QDate> released = engine_version_date(version);
    if (!released)
        return std::nullopt;
    // Version 2025.01.01 on 31 January 2025 gives 30. A release dated after `today` gives a
    // negative number.
    return static_cast<int>(released->daysTo(today));
}

QString engine_age_notice(const QString& version, const QDate& today) {
    const std::optional<int> age = engine_age_days(version, today);
    // An age equal to the limit gives no notice yet, nor does a negative one or a version that is
    // not a date.
    if (!age || *age <= ENGINE_AGE_NOTICE_DAYS)
        return QString();
    // A version that has an age consists of digits and dots, so inserting it first cannot add a
    // "%2" for the second arg() to replace.
    return QStringLiteral("yt-dlp %1 is %2 days old; video sites change often. Tools > \"Update yt-dlp...\" "
                          "gets the current one.")
        .arg(version.trimmed())
        .arg(*age);
}

// Blocks the calling thread. The limit applies to the start and to the run separately: with 5000
// ms the worst case is about 12 seconds, counting the 2 allowed after a kill. Every failure gives
// an empty text.
QString program_version_line(const QString& program, const QStringList& arguments, int timeout_ms) {
    if (program.isEmpty())
        return QString();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A program that asks for input reads end of file at once and does not sit waiting until the
    // timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    // Keeps warnings on the error channel from being taken for the version line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    platform::hide_console_window(process);
    process.start();
    if (!process.waitForStarted(timeout_ms))
        return QString();
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Lets the killed child end before the QProcess is destroyed; the limit keeps this from
        // hanging.
        process.waitForFinished(2000);
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString out = decoder.decode(process.readAllStandardOutput());
    // Leading blank lines are skipped, and trimming also takes off the carriage return of Windows
    // line ends.
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QString();
}

QString ffmpeg_version_from_line(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype at = words.indexOf(QStringLiteral("version"));
    if (at >= 0 && at + 1 < words.size())
        return words.at(at + 1);
    return line;
}

EngineFacts read_engine_facts(const EngineFolders& folders, const QString& runtime_version_cache) {
    EngineFacts facts;
    facts.yt_dlp_path = engine_tool_path(folders, engine_tool_name(EngineTool::YtDlp));
    facts.ffmpeg_path = engine_tool_path(folders, engine_tool_name(EngineTool::Ffmpeg));
    // Installed means that the file exists. One that is there but does not run shows as installed
    // with an empty version.
    facts.yt_dlp_installed = QFileInfo::exists(facts.yt_dlp_path);
    facts.ffmpeg_installed = QFileInfo::exists(facts.ffmpeg_path);
    facts.yt_dlp_version =
        program_version_line(facts.yt_dlp_path, engine_tool_version_arguments(EngineTool::YtDlp));
    facts.ffmpeg_version = ffmpeg_version_from_line(
        program_version_line(facts.ffmpeg_path, engine_tool_version_arguments(EngineTool::Ffmpeg)));
    // The cache serves the JavaScript runtime; the two programs above are run afresh on each call.
    facts.js_runtime = read_js_runtime(folders, runtime_version_cache);
    return facts;
}

namespace {

// Identifies a program file without reading its content; a replaced file normally differs in size
// or time.
struct ProgramStamp {
    QString path;
    qint64 size = -1;
    qint64 modified = -1;
};

std::optional<ProgramStamp> stamp_of(const QString& program) {
    const QFileInfo info(program);
    if (program.isEmpty() || !info.isFile())
        return std::nullopt;
    // The canonical path resolves links, so a link pointed at another file gives a different
    // stamp.
    return ProgramStamp{info.canonicalFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

// No value means that the program has to be asked; that covers a missing program, an unreadable
// cache and a record of something else.
std::optional<QString> remembered_version_line(const QString& cache_file, const QString& program,
                                               const QStringList& arguments) {
    const std::optional<ProgramStamp> stamp = stamp_of(program);
    QJsonDocument document;
    if (!stamp || !read_json_file(cache_file, document) || !document.isObject())
        return std::nullopt;
    const QJsonObject known = document.object();
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above present
    // times in milliseconds. A missing size reads as -1 and matches no real file. The arguments
    // must agree in order too.
    if (known.value(QStringLiteral("program")).toString() != stamp->path ||
        known.value(QStringLiteral("size")).toDouble(-1) != double(stamp->size) ||
        known.value(QStringLiteral("modified")).toDouble(-1) != double(stamp->modified) ||
        known.value(QStringLiteral("arguments")).toVariant().toStringList() != arguments ||
        !known.value(QStringLiteral("version")).isString())
        return std::nullopt;
    return known.value(QStringLiteral("version")).toString();
}

QString known_version_line(const QString& cache_file, const QString& program, const QStringList& arguments) {
    if (const std::optional<QString> known = remembered_version_line(cache_file, program, arguments))
        return *known;
    // Taken before the program runs: if the file is replaced meanwhile, the record carries the old
    // stamp and does not match the new file.
    const std::optional<ProgramStamp> stamp = stamp_of(program);
    // No file at that path, for instance a bare command name: the program is still tried, but
    // there is nothing to tie an answer to.
    if (!stamp)
        return program_version_line(program, arguments);
    const QString path = stamp->path;
    const qint64 size = stamp->size;
    const qint64 modified = stamp->modified;
    const QString version = program_version_line(program, arguments);
    if (version.isEmpty())
        return version; // asked again next time
    // The file holds a single record, so programs sharing one cache file would overwrite each
    // other's answer.
    QJsonObject known;
    known.insert(QStringLiteral("program"), path);
    known.insert(QStringLiteral("size"), double(size));
    known.insert(QStringLiteral("modified"), double(modified));
    known.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    known.insert(QStringLiteral("version"), version);
    try {
        write_file_atomically(cache_file, write_json_document(known));
    } catch (const std::exception&) {
        // Not remembered: the program answers again at the next start.
    }
    return version;
}

QString engine_version_cache_path(const QString& data_root) {
    return QDir(data_root).filePath(QStringLiteral("engine_version.json"));
}

QString engine_options_path(const QString& data_root) {
    return QDir(data_root).filePath(QStringLiteral("engine.json"));
}

EngineOptions load_engine_options(const QString& data_root) {
    EngineOptions options;
    QJsonDocument document;
    if (!read_json_file(engine_options_path(data_root), document) || !document.isObject())
        return options;
    const QJsonValue check = document.object().value(QStringLiteral("check_at_startup"));
    // Any other type, such as the text "false", leaves the default in place, as does a missing
    // key.
    if (check.isBool())
        options.check_at_startup = check.toBool();
    return options;
}

void save_engine_options(const QString& data_root, const EngineOptions& options) {
    // Built from nothing, not from the file on disk, so a save keeps just the keys written here.
    QJsonObject object;
    object.insert(QStringLiteral("check_at_startup"), options.check_at_startup);
    write_file_atomically(engine_options_path(data_root), write_json_document(object));
}

} // namespace vexlo
