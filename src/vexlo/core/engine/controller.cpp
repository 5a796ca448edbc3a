/*
 * Asks yt-dlp about a link, either for one video's details or for a playlist's entries, and posts
 * the answer as an event. Each request hands a copy of the tool settings to a worker, which runs
 * yt-dlp to its end, parses the JSON it prints and turns that into an event; failures take the
 * same way out as error events. Tool paths are set on construction and replaced when a per-user
 * engine folder is named, which affects later requests only. The choice of JavaScript runtime is
 * shared by those copies, so its version questions are asked once for all of them.
 */
#include "vexlo/core/engine/controller.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace vexlo {

namespace {

// Expects a program's whole output: the decoder lives for one call, so a character split between
// two calls would not be joined.
QString decode_output(const QByteArray& bytes) {
    // Undecodable bytes become U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// Absent for a missing key, for a value that is no number and for 0, so a duration of 0 is shown
// like an unknown one.
std::optional<double> positive_number(const QJsonValue& value) {
    if (!value.isDouble() || value.toDouble() == 0.0)
        return std::nullopt;
    return value.toDouble();
}

// A size in bytes within the bounds a format list keeps to; absent otherwise.
std::optional<double> media_size(const QJsonValue& value) {
    // The upper bound itself is still accepted.
    if (!value.isDouble() || !(value.toDouble() > 0.0) || value.toDouble() > MAX_MEDIA_BYTES)
        return std::nullopt;
    return value.toDouble();
}

// The fallback stands in for a missing key or a value json_value_text refuses. An empty text that
// it accepts is returned as it is, so callers that need some text must test for that.
QString text_or(const QJsonObject& info, const char* key, const QString& fallback) {
    QString text;
    const auto it = info.constFind(QLatin1String(key));
    if (it != info.constEnd() && json_value_text(it.value(), text))
        return text;
    return fallback;
}

} // namespace

JsRuntimeChoice::JsRuntimeChoice(QString deno, QString yt_dlp_version_cache, QString deno_version_cache)
    : deno_(std::move(deno)), yt_dlp_version_cache_(std::move(yt_dlp_version_cache)),
      deno_version_cache_(std::move(deno_version_cache)) {}

// The list is worked out on the first call and kept for the life of the object, whatever yt_dlp a
// later call passes. Changed paths therefore need a new object, as use_user_engine makes.
QStringList JsRuntimeChoice::arguments(const QString& yt_dlp) const {
    if (deno_.isEmpty())
        return {};
    // Held while the programs are asked for their versions: a second worker waits for the first
    // one's result instead of asking again.
    std::lock_guard lock(mutex_);
    if (!arguments_) {
        // Without a cache path the program itself is asked; with one, the question goes through
        // the remembered version lines.
        const auto version = [&](const QString& cache, const QString& program, EngineTool tool) {
            const QStringList question = engine_tool_version_arguments(tool);
            return cache.isEmpty() ? program_version_line(program, question)
                                   : known_version_line(cache, program, question);
        };
        const QString yt_dlp_version = version(yt_dlp_version_cache_, yt_dlp, EngineTool::YtDlp);
        // An older yt-dlp needs no deno: it is not asked.
        arguments_ = yt_dlp_takes_js_runtimes(yt_dlp_version)
                         ? js_runtime_arguments(yt_dlp_version, deno_,
                                                version(deno_version_cache_, deno_, EngineTool::Deno))
                         : QStringList();
    }
    return *arguments_;
}

// Holds options only, so callers must place these before the "--" that ends yt-dlp's options.
QStringList EngineTools::yt_dlp_common_arguments() const {
    QStringList arguments = cookies.yt_dlp_arguments();
    if (js_runtime)
        arguments << js_runtime->arguments(yt_dlp);
    return arguments;
}

// Arguments that would be passed to yt-dlp already prove a runtime. Only without them are the
// engine folders examined. This can start programs to ask their versions, so _ask_yt_dlp passes it
// to error_hint as a function rather than as a ready answer.
bool EngineTools::js_runtime_found() const {
    if (js_runtime && !js_runtime->arguments(yt_dlp).isEmpty())
        return true;
    return js_runtime_in_use(read_js_runtime(EngineFolders{engine_dir, user_engine_dir},
                                             js_runtime ? js_runtime->deno_version_cache() : QString()));
}

// Gathers every missing tool before throwing, so one message names them all. It must be called
// where EngineError is caught, as in _ask_yt_dlp.
void EngineTools::ensure_tools() const {
    QStringList missing;
    for (const EngineToolInfo& tool : engine_tools()) {
        if (!tool.required)
            continue;
        // A required tool without a path of its own is looked for where the others are.
        const QString* own = tool_path(tool.tool);
        const QString path =
            own ? *own
                : engine_tool_path(EngineFolders{engine_dir, user_engine_dir}, QLatin1String(tool.name));
        // Only the file name goes into the message, not the folder.
        if (!QFileInfo::exists(path))
            missing << QFileInfo(path).fileName();
    }
    if (!missing.isEmpty())
        throw EngineError(("Missing required tools: " + missing.join(QStringLiteral(", "))).toStdString());
}

// The cast lets both overloads share one switch. The other overload merely takes addresses, and
// the result is const again here.
const QString* EngineTools::tool_path(EngineTool tool) const {
    return const_cast<EngineTools*>(this)->tool_path(tool);
}

// The pointer leads into this object and is valid only as long as it lives. Deno gives null
// because its path is kept in JsRuntimeChoice, so callers must test the result.
QString* EngineTools::tool_path(EngineTool tool) {
    switch (tool) {
    case EngineTool::YtDlp:
        return &yt_dlp;
    case EngineTool::Ffmpeg:
        return &ffmpeg;
    case EngineTool::Ffprobe:
        return &ffprobe;
    case EngineTool::Ffplay:
        return &ffplay;
    case EngineTool::Deno:
        break;
    }
    return nullptr;
}

// Overwrites each path that has a member here. Deno is passed over, so a change of folders must
// also replace js_runtime.
void EngineTools::take_tool_paths(const EngineFolders& folders) {
    for (const EngineToolInfo& tool : engine_tools()) {
        if (QString* path = tool_path(tool.tool))
            *path = engine_tool_path(folders, QLatin1String(tool.name));
    }
}

// Works on a copy of this program's environment, so the redirected temporary folder is seen by the
// child alone.
QProcessEnvironment EngineTools::_runtime_env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString temp = QDir::toNativeSeparators(runtime_temp);
    env.insert(QStringLiteral("TEMP"), temp);
    env.insert(QStringLiteral("TMP"), temp);
    return env;
}

// Must run before the process is started, since QProcess takes these settings at its start. With
// the null device as input, a child that asks a question reads end of file instead of waiting for
// an answer.
void EngineTools::prepare_engine_child(QProcess& process, const QString& program,
                                       const QStringList& arguments) const {
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(_runtime_env());
    process.setStandardInputFile(QProcess::nullDevice());
    platform::hide_console_window(process);
}

void EngineTools::prepare_yt_dlp_child(QProcess& process, const QStringList& arguments) const {
    prepare_engine_child(process, yt_dlp, arguments);
    process.setWorkingDirectory(yt_dlp_working_folder());
}

// An empty result from create_folder means success; otherwise the child works in runtime_temp
// itself.
QString EngineTools::yt_dlp_working_folder() const {
    const QString folder = QDir(runtime_temp).filePath(QStringLiteral("yt-dlp-work"));
    return create_folder(folder).isEmpty() ? folder : runtime_temp;
}

// Starts with the program's own engine folder alone. The cache paths are empty, so versions are
// asked from the tools and not remembered between runs until use_user_engine names a folder.
YtDlpController::YtDlpController(const QString& app_root_, const QString& engine_dir_, EventQueuePtr queue) {
    app_root = app_root_;
    engine_dir = engine_dir_;
    event_queue = std::move(queue);
    take_tool_paths(EngineFolders{engine_dir, QString()});
    runtime_temp = _choose_runtime_temp(app_root);
    js_runtime = std::make_shared<JsRuntimeChoice>(engine_deno_path(EngineFolders{engine_dir, QString()}),
                                                   QString(), QString());
}

void YtDlpController::use_user_engine(const QString& user_engine) {
    user_engine_dir = user_engine;
    const EngineFolders folders{engine_dir, user_engine};
    // Every path is looked up again, so a tool's place may change in either direction.
    take_tool_paths(folders);
    // The versions are remembered in the data folder, which holds the per-user engine folder.
    const QString data_root = QFileInfo(user_engine).path();
    // A new object rather than a changed one: running workers keep the choice they started with,
    // and the argument list remembered for the old paths is dropped. For "/data/engine" the caches
    // lie under "/data"; an empty folder gives no caches.
    js_runtime = std::make_shared<JsRuntimeChoice>(
        engine_deno_path(folders), user_engine.isEmpty() ? QString() : engine_version_cache_path(data_root),
        user_engine.isEmpty() ? QString() : js_runtime_version_cache_path(data_root));
}

// Creates the folder as it chooses: the first candidate that can be created wins, the per-user one
// before the one beside the program. The application folder is the last resort and is returned
// untested.
QString YtDlpController::_choose_runtime_temp(const QString& app_root) {
    QStringList candidates;
    const QString root = platform::local_app_data_root();
    if (!root.isEmpty())
        candidates << QDir(QDir(root).filePath(APP_NAME)).filePath(QStringLiteral("runtime_temp"));
    candidates << QDir(app_root).filePath(QStringLiteral(".runtime_temp"));
    for (const QString& candidate : candidates) {
        if (create_folder(candidate).isEmpty())
            return candidate;
    }
    return app_root;
}

// The returned ticket is also put on the events of this fetch, so the caller can tell its answer
// from that of an earlier fetch that ends late.
quint64 YtDlpController::fetch_metadata_async(const QString& url) {
    // Tickets count from 1 for the whole program: 0 stands for a record of no fetch.
    static std::atomic<quint64> last_ticket{0};
    const quint64 ticket = ++last_ticket;
    // The worker gets its own copy and never touches the controller, whose paths may change
    // meanwhile. The event queue and the runtime choice are still shared through their pointers.
    EngineTools tools = *this;
    start_worker([tools = std::move(tools), url, ticket]() { _fetch_metadata(tools, url, ticket); });
    return ticket;
}

// The answer function may hold url by reference because _ask_yt_dlp calls it before returning.
void YtDlpController::_fetch_metadata(const EngineTools& tools, const QString& url, quint64 request) {
    _ask_yt_dlp(
        tools,
        {QStringLiteral("--dump-single-json"), QStringLiteral("--skip-download"),
         QStringLiteral("--no-warnings"), QStringLiteral("--no-playlist")},
        url, QStringLiteral("Unable to fetch video details."),
        QStringLiteral("yt-dlp returned unreadable metadata."),
        [&url](const QJsonObject& info) { return EngineEvent::metadata(_metadata_from_json(info, url)); },
        request);
}

// Runs one yt-dlp process to its end on the calling thread, with no time limit, so it belongs on a
// worker. Whatever goes wrong inside, also while answer builds its event, is posted as an error,
// so the requester is not left waiting.
void YtDlpController::_ask_yt_dlp(const EngineTools& tools, const QStringList& options, const QString& url,
                                  const QString& no_reason, const QString& unreadable,
                                  const std::function<EngineEvent(const QJsonObject&)>& answer,
                                  quint64 request) {
    const auto post = [&](EngineEvent event) {
        tools.event_queue->post(std::move(event).for_request(request));
    };
    const auto post_error = [&](const QString& message) {
        post(EngineEvent::error(message, ErrorSource::Details,
                                error_hint(message, [&tools] { return tools.js_runtime_found(); })));
    };
    try {
        // Comes first so that a missing tool is reported by name rather than as a process that
        // failed to start.
        tools.ensure_tools();
        QProcess process;
        // Keeps the user's own yt-dlp configuration from adding options that would change the
        // output parsed below. The "--" makes a link that begins with a dash count as a link, not
        // an option.
        QStringList arguments{QStringLiteral("--ignore-config")};
        arguments << options << tools.yt_dlp_common_arguments() << QStringLiteral("--") << url;
        // Stands between building the arguments and handing them to the process, and is a named
        // object so that it lives until yt-dlp has ended.
        const PrivateCookiesCopy cookies_copy(arguments, tools.runtime_temp);
        tools.prepare_yt_dlp_child(process, arguments);
        // Messages on standard error must not mix with the JSON on standard output.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(-1))
            throw EngineError(process.errorString().toStdString());
        // Both pipes are drained while waiting, so neither can fill up and stall the child.
        process.waitForFinished(-1);
        const QString out = decode_output(process.readAllStandardOutput());
        const QString err = decode_output(process.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is tested for first.
        // The message is taken from standard error, then standard output, then no_reason.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            QString message = err.trimmed();
            if (message.isEmpty())
                message = out.trimmed();
            post_error(message.isEmpty() ? no_reason : message);
            return;
        }
        QJsonParseError parse_error{};
        // Parses the decoded text, not the raw bytes: Qt rejects JSON with invalid UTF-8, while
        // here a damaged character in a title has already become U+FFFD and the rest stays
        // readable.
        const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &parse_error);
        if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
            post(EngineEvent::error(unreadable, ErrorSource::Details));
            return;
        }
        post(answer(document.object()));
    } catch (const std::exception& e) {
        // EngineError texts are made with toStdString, which gives UTF-8, so this restores them
        // unchanged.
        post_error(QString::fromUtf8(e.what()));
    } catch (...) {
        post(EngineEvent::error(UNEXPECTED_ERROR, ErrorSource::Details));
    }
}

PreviewMetadata YtDlpController::_metadata_from_json(const QJsonObject& info, const QString& url) {
    PreviewMetadata meta;
    meta.title = clean_display_text(text_or(info, "title", UNKNOWN_TITLE));
    meta.video_id = text_or(info, "id", QString());
    meta.thumbnail_url = text_or(info, "thumbnail", QString());
    meta.duration_text = format_duration(positive_number(info.value(QStringLiteral("duration"))));
    // The exact size is preferred, then yt-dlp's estimate, then the largest single format. With
    // filesize null and filesize_approx 5000000 the result is 5000000 and the formats are not
    // searched.
    std::optional<double> size = media_size(info.value(QStringLiteral("filesize")));
    if (!size)
        size = media_size(info.value(QStringLiteral("filesize_approx")));
    if (!size)
        size = _largest_format_size(info);
    meta.filesize_text = format_bytes(size);
    meta.file_type = text_or(info, "ext", QStringLiteral("MP4")).toUpper();
    meta.resolution = _resolve_resolution(info);
    meta.url = url;
    meta.formats = formats_from_json(info);
    if (info.value(QStringLiteral("_type")).toString() == QLatin1String("playlist")) {
        // Either figure may be missing and then counts as 0, so the larger one is taken: 30 listed
        // entries with a playlist_count of 120 give 120.
        const int listed = static_cast<int>(info.value(QStringLiteral("entries")).toArray().size());
        const int counted = info.value(QStringLiteral("playlist_count")).toInt();
        meta.playlist_count = std::max(listed, counted);
    }
    return meta;
}

// Returns no ticket; the playlist event carries the link instead, which tells the caller what was
// listed.
void YtDlpController::list_playlist_async(const QString& url) {
    EngineTools tools = *this;
    start_worker([tools = std::move(tools), url]() { _list_playlist(tools, url); });
}

void YtDlpController::_list_playlist(const EngineTools& tools, const QString& url) {
    // With --flat-playlist yt-dlp lists the entries without resolving each video, which keeps long
    // playlists quick.
    _ask_yt_dlp(tools,
                {QStringLiteral("--flat-playlist"), QStringLiteral("--dump-single-json"),
                 QStringLiteral("--no-warnings")},
                url, QStringLiteral("Unable to list the playlist's videos."),
                QStringLiteral("yt-dlp returned an unreadable playlist."), [&url](const QJsonObject& info) {
                    return EngineEvent::playlist(url, _playlist_entries_from_json(info, url));
                });
}

bool YtDlpController::_is_web_link(const QString& link) {
    // Never an option for yt-dlp (it stands behind "--" anyway) nor a local file: a web page.
    if (link.isEmpty() || link.startsWith(QLatin1Char('-')))
        return false;
    // A bare video id such as "abc123" has no scheme and is refused, as is an http link without a
    // host.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Keeps the playlist's order and any duplicates. The result is empty when no entry has a usable
// link.
QList<PlaylistEntry> YtDlpController::_playlist_entries_from_json(const QJsonObject& info,
                                                                  const QString& url) {
    QList<PlaylistEntry> entries;
    if (info.value(QStringLiteral("_type")).toString() != QLatin1String("playlist")) {
        // A single video: the link itself.
        entries << PlaylistEntry{url, clean_display_text(text_or(info, "title", QString())),
                                 text_or(info, "id", QString())};
        return entries;
    }
    for (const QJsonValue& value : info.value(QStringLiteral("entries")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        // A flat entry names its page ("url"); a fully resolved one (a page's own <video> tags)
        // may only carry "webpage_url" besides its media address. Only a web page is queued.
        QString link = text_or(entry, "url", QString());
        if (!_is_web_link(link))
            link = text_or(entry, "webpage_url", QString());
        if (!_is_web_link(link))
            continue;
        entries << PlaylistEntry{link, clean_display_text(text_or(entry, "title", QString())),
                                 text_or(entry, "id", QString())};
    }
    return entries;
}

// Absent when no format has an acceptable size. Sizes of 3000, unknown and 8000 give 8000.
std::optional<double> YtDlpController::_largest_format_size(const QJsonObject& info) {
    std::optional<double> largest;
    const QJsonArray formats = info.value(QStringLiteral("formats")).toArray();
    for (const QJsonValue& entry : formats) {
        if (!entry.isObject())
            continue;
        const std::optional<double> size = format_entry_size(entry.toObject());
        if (size && (!largest || *size > *largest))
            largest = size;
    }
    return largest;
}

QString YtDlpController::_resolve_resolution(const QJsonObject& info) {
    const QJsonValue height = info.value(QStringLiteral("height"));
    if (height.isDouble()) {
        const double h = height.toDouble();
        // Only a positive whole number counts as a height: 1080 gives "1080p", while 720.5 falls
        // through to the "resolution" text.
        if (h > 0 && h == static_cast<double>(static_cast<long long>(h)))
            return QString::number(static_cast<long long>(h)) + QLatin1Char('p');
    }
    QString text;
    const auto it = info.constFind(QStringLiteral("resolution"));
    // An empty text is passed over too, so the result is never blank.
    if (it != info.constEnd() && json_value_text(it.value(), text) && !text.isEmpty())
        return text;
    return QStringLiteral("Best available");
}

} // namespace vexlo
