#include "vexlo/core/engine/controller.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/core/engine/output_claims.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

namespace {

const QString PROGRESS_MARKER = QStringLiteral("QVS_PROGRESS|");
const QString FILE_MARKER = QStringLiteral("QVS_FILE|");
const QString PROGRESS_TEMPLATE =
    QStringLiteral("download:QVS_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
                   "%(progress._total_bytes_str)s|%(progress._eta_str)s|%(progress._speed_str)s");
// How long a finished download waits for its file's data to reach the disk.
constexpr std::chrono::seconds FLUSH_WAIT_LIMIT{3};
const QString FILE_TEMPLATE = QStringLiteral("after_move:QVS_FILE|%(filepath)s");
// The name yt-dlp chose for the output, printed once the format is known and before any file is
// written; a cancelled job's leftovers are found by it.
const QString NAME_MARKER = QStringLiteral("QVS_NAME|");
const QString NAME_TEMPLATE_PRINT = QStringLiteral("video:QVS_NAME|%(filename)s");
// The format yt-dlp took, printed when the user picked formats or prefers some: the log names its
// codecs, frame rate and audio language.
const QString FORMAT_MARKER = QStringLiteral("QVS_FORMAT|");
const QString FORMAT_TEMPLATE_PRINT =
    QStringLiteral("video:QVS_FORMAT|%(format_id)s|%(vcodec)s|%(fps)s|%(acodec)s|%(language)s");
// How long a cancelled job's processes get to end after being asked, and again after being killed.
constexpr std::chrono::milliseconds CANCEL_STOP_WAIT{2000};

// Thrown inside the job once it has been cancelled; the job then posts nothing more.
struct JobCancelled {};

// Thrown when yt-dlp ended well but saved nothing in this run; the job's last record says why.
struct JobSkipped {
    QString reason;
};

// yt-dlp's exit codes after it finished what it saved: 101 when --max-downloads was reached, 100
// when it asks to be started again after an update.
constexpr int YT_DLP_MAX_DOWNLOADS_REACHED = 101;
constexpr int YT_DLP_RESTART_REQUESTED = 100;

QString field_or_dashes(const QString& field) {
    const QString text = field.trimmed();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

// Cuts a byte stream into lines ending at LF, CR or CR LF, also when a CR LF pair is split between
// two reads. Each line is decoded on its own; undecodable bytes become U+FFFD. Splitting bytes is
// safe because CR and LF never occur inside a UTF-8 sequence.
class LineSplitter {
public:
    template <typename Sink> void feed(const QByteArray& bytes, Sink&& sink) {
        for (const char c : bytes) {
            if (c == '\n' && after_cr_) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = false;
            if (c == '\n' || c == '\r') {
                after_cr_ = (c == '\r');
                end_line(sink);
            } else {
                pending_.append(c);
            }
        }
    }
    template <typename Sink> void finish(Sink&& sink) {
        if (!pending_.isEmpty())
            end_line(sink);
    }

private:
    template <typename Sink> void end_line(Sink& sink) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder.decode(pending_);
        pending_.clear();
        sink(line);
    }

    QByteArray pending_;
    bool after_cr_ = false;
};

// Ends the child the way the controller stops any process it owns.
void stop_process(QProcess& process) {
    process.terminate();
    if (process.waitForFinished(2000))
        return;
    process.kill();
    process.waitForFinished(2000);
}

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// A file's size and time of its last change: when both are as they were, the file was not written.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const QString& path) {
    std::error_code ec;
    const std::filesystem::path file = fs_path(path);
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    return FileStamp{size, modified};
}

// The regular files of a folder with their stamps.
QHash<QString, FileStamp> stamps_in(const QString& folder) {
    QHash<QString, FileStamp> stamps;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(fs_path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec))
            continue;
        const auto size = it->file_size(entry_ec);
        const auto modified = entry_ec ? std::filesystem::file_time_type{} : it->last_write_time(entry_ec);
        if (!entry_ec)
            stamps.insert(QString::fromStdU16String(it->path().filename().u16string()),
                          FileStamp{size, modified});
    }
    return stamps;
}

QSet<QString> names_in(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

// The files this job left in its folder that are its own to remove: new since it started, under
// the name yt-dlp gave its output, and neither written by another job that runs nor saved by one.
QStringList owned_leftovers(const DownloadHandle& handle) {
    QStringList owned;
    for (const QString& path :
         YtDlpController::_job_leftovers(handle.folder(), handle.names_before(), handle.output_name())) {
        if (OutputClaims::instance().owns(handle.id(), path))
            owned << path;
    }
    return owned;
}

// The worker's part of a cancel: waits for the job's processes to end (killing them once the
// wait is over), then removes the files the job left.
void end_cancelled_job(DownloadHandle& handle) {
    platform::ProcessTree& tree = handle.tree();
    const auto asked = handle.cancelled_at();
    bool killed = false;
    while (tree.alive()) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed && now >= asked + CANCEL_STOP_WAIT) {
            tree.stop(platform::StopRequest::Kill);
            killed = true;
        } else if (killed && now >= asked + 2 * CANCEL_STOP_WAIT) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QStringList removed;
    QStringList kept;
    for (const QString& path : owned_leftovers(handle)) {
        // QFile::remove takes away a link itself, never what it points at.
        (QFile::remove(path) ? removed : kept) << path;
    }
    handle.finish_cancel(removed, kept);
}

} // namespace

std::shared_ptr<DownloadHandle> YtDlpController::start_download_async(const DownloadRequest& request) {
    EngineTools tools = *this;
    auto handle = std::make_shared<DownloadHandle>();
    start_worker([tools = std::move(tools), slot = _process, request, handle]() {
        _start_download(tools, slot, request, handle);
    });
    return handle;
}

DownloadHandle::CancelOutcome YtDlpController::cancel_download(const std::shared_ptr<DownloadHandle>& job,
                                                               std::chrono::milliseconds wait) {
    if (!job || !job->cancel())
        return {};
    return job->wait_for_cancel(wait);
}

QStringList YtDlpController::_job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                            const QString& output_name) {
    const QString base = QFileInfo(output_name).completeBaseName();
    if (folder.isEmpty() || base.isEmpty())
        return {};
    const QString stem = base + QLatin1Char('.');
    const QDir dir(folder);
    QStringList found;
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!names_before.contains(name) && name.startsWith(stem))
            found << dir.filePath(name);
    }
    return found;
}

QStringList YtDlpController::_build_download_command(const EngineTools& tools,
                                                     const DownloadRequest& request) {
    // A "%" in the folder's name would be read by yt-dlp as a template field; doubled, it stays
    // literal. yt-dlp also expands a leading "~" (a full path never has one) and "$NAME"
    // (_download_environment leaves those names out of its environment).
    QString folder = QDir::toNativeSeparators(QFileInfo(request.destination).absoluteFilePath());
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // ffmpeg comes from the folder it was found in (the per-user engine folder may hold one).
    const QString ffmpeg_folder = tools.ffmpeg.isEmpty() ? tools.engine_dir : QFileInfo(tools.ffmpeg).path();
    QStringList command{tools.yt_dlp, QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
                        QStringLiteral("--windows-filenames"), QStringLiteral("--newline"),
                        // --print below makes yt-dlp quiet; this brings the progress lines back.
                        QStringLiteral("--progress"), QStringLiteral("--ffmpeg-location"),
                        QDir::toNativeSeparators(ffmpeg_folder), QStringLiteral("--progress-template"),
                        PROGRESS_TEMPLATE, QStringLiteral("--print"), FILE_TEMPLATE,
                        QStringLiteral("--print"), NAME_TEMPLATE_PRINT, QStringLiteral("-o"),
                        folder + QDir::separator() +
                            name_template_with_part(request.choices.name_template, request.part)};
    if (!request.speed_limit.isEmpty())
        command << QStringLiteral("--limit-rate") << request.speed_limit;
    command << tools.yt_dlp_common_arguments();
    command << _format_arguments(request);
    command << _choice_arguments(request);
    command << QStringLiteral("--") << request.url;
    return command;
}

QStringList YtDlpController::_format_arguments(const DownloadRequest& request) {
    const QString audio_codec = audio_codec_for(request.file_mode);
    const bool video = audio_codec.isEmpty();
    const DownloadChoices& choices = request.choices;
    QStringList arguments;
    if (!video)
        arguments << QStringLiteral("-x") << QStringLiteral("--audio-format") << audio_codec
                  << QStringLiteral("--audio-quality") << QStringLiteral("0");
    const FormatPick& pick = request.pick;
    if (pick.is_set()) {
        // The picked formats, whatever the resolution and the preferences say. Audio formats
        // convert the picked audio track (a picked video's own sound when no track was picked).
        arguments << QStringLiteral("-f") << (video ? pick.selector() : pick.audio_selector());
        if (video)
            arguments << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    } else if (video && choices.prefers_formats()) {
        arguments << QStringLiteral("-f")
                  << _preferring_video_selector(request.resolution, choices.audio_language)
                  << QStringLiteral("-S") << _format_sort(choices) << QStringLiteral("--merge-output-format")
                  << QStringLiteral("mp4");
    } else if (video) {
        arguments << QStringLiteral("-f") << _video_selector(request.resolution);
    } else if (!choices.audio_language.isEmpty()) {
        arguments << QStringLiteral("-f")
                  << QStringLiteral("%1/ba/b").arg(_language_audio(choices.audio_language));
    }
    if (pick.is_set() || choices.prefers_formats())
        arguments << QStringLiteral("--print") << FORMAT_TEMPLATE_PRINT;
    return arguments;
}

QString YtDlpController::_language_audio(const QString& language) {
    // "de" takes "de", "de-DE" and the three-letter "deu" alike.
    return QStringLiteral("ba[language^=%1]").arg(language);
}

QString YtDlpController::_preferring_video_selector(const QString& resolution, const QString& language) {
    // The MP4 container is a sort preference here (see _format_sort), not a filter: a preferred
    // codec that a site offers only in WebM still comes, merged into an MP4 file.
    const QString audio =
        language.isEmpty() ? QStringLiteral("ba") : QStringLiteral("(%1/ba)").arg(_language_audio(language));
    if (resolution == QLatin1String("Best available"))
        return QStringLiteral("bv*+%1/b").arg(audio);
    const QString h = resolution.toLower().remove(QLatin1Char('p'));
    return QStringLiteral("bv*[height<=%1]+%2/b[height<=%1]/best").arg(h, audio);
}

QString YtDlpController::_format_sort(const DownloadChoices& choices) {
    // yt-dlp's names of the codecs in its sort order; the codec comes first, then the frame rate,
    // so that neither overrides the other, then MP4 video and M4A audio before other containers.
    static const QHash<QString, QString> codec_fields{{QStringLiteral("h264"), QStringLiteral("h264")},
                                                      {QStringLiteral("h265"), QStringLiteral("h265")},
                                                      {QStringLiteral("vp9"), QStringLiteral("vp9")},
                                                      {QStringLiteral("av1"), QStringLiteral("av01")}};
    QStringList fields;
    if (codec_fields.contains(choices.video_codec))
        fields << QStringLiteral("vcodec:") + codec_fields.value(choices.video_codec);
    if (choices.max_frame_rate > 0)
        fields << QStringLiteral("fps:%1").arg(choices.max_frame_rate);
    fields << QStringLiteral("ext:mp4:m4a");
    return fields.join(QLatin1Char(','));
}

QStringList YtDlpController::_choice_arguments(const DownloadRequest& request) {
    const DownloadChoices& choices = request.choices;
    const QString audio_codec = audio_codec_for(request.file_mode);
    const bool video = audio_codec.isEmpty();
    QStringList arguments;
    if (request.part.is_set())
        arguments << QStringLiteral("--download-sections") << request.part.sections_argument()
                  << QStringLiteral("--force-keyframes-at-cuts");
    if (choices.subtitles) {
        arguments << QStringLiteral("--write-subs");
        if (choices.auto_subtitles)
            arguments << QStringLiteral("--write-auto-subs");
        arguments << QStringLiteral("--sub-langs") << choices.subtitle_languages.trimmed()
                  << QStringLiteral("--convert-subs") << QStringLiteral("srt");
        // With --write-subs given, yt-dlp keeps the SRT files beside the video after embedding.
        if (choices.embed_subtitles && video)
            arguments << QStringLiteral("--embed-subs");
    }
    if (choices.embed_metadata)
        arguments << QStringLiteral("--embed-metadata");
    // A WAV file holds no picture: yt-dlp would fail the whole download after saving it.
    if (choices.embed_thumbnail && audio_codec != QLatin1String("wav"))
        arguments << QStringLiteral("--embed-thumbnail") << QStringLiteral("--convert-thumbnails")
                  << QStringLiteral("jpg");
    if (choices.embed_chapters)
        arguments << QStringLiteral("--embed-chapters");
    if (choices.remove_sponsors)
        arguments << QStringLiteral("--sponsorblock-remove") << QStringLiteral("sponsor");
    // The user's own options come last, before the end of the options; ones that would break the
    // job were refused when they were typed, and a queue file edited since is checked again
    // (refused, they are all left out).
    arguments << extra_options_arguments(
        choices.extra_options, QDir::toNativeSeparators(QFileInfo(request.destination).absoluteFilePath()));
    return arguments;
}

QString YtDlpController::_video_selector(const QString& resolution) {
    if (resolution == QLatin1String("Best available"))
        return QStringLiteral("bv*[ext=mp4]+ba[ext=m4a]/bv*+ba/b");
    const QString h = resolution.toLower().remove(QLatin1Char('p'));
    return QStringLiteral("bv*[height<=%1][ext=mp4]+ba[ext=m4a]/bv*[height<=%1]+ba/b[height<=%1]/best")
        .arg(h);
}

double YtDlpController::sanitize_percent(const QString& text) {
    // The sign is read too: a negative percent, like one that is no number ("N/A", "NaN"), is no
    // percent at all.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    const double value = match.captured(0).toDouble();
    if (!std::isfinite(value) || value < 0.0)
        return 0.0;
    return std::min(value, 100.0);
}

namespace {

// The words yt-dlp prints for a value it does not know yet.
bool unknown_word(const QString& text) {
    return text == QLatin1String("N/A") || text == QLatin1String("NA") || text == QLatin1String("Unknown");
}

// A size as yt-dlp prints it ("12.00MiB", "809.00B", "1.5 KB"); anything else shows as "--".
QString size_field(const QString& raw) {
    static const QRegularExpression size(QStringLiteral("^\\d{1,15}(?:\\.\\d{1,6})? ?(?:[KMGTPEZY]i?)?B$"));
    const QString text = clean_display_text(raw).trimmed();
    return size.match(text).hasMatch() || unknown_word(text) ? text : QStringLiteral("--");
}

// A time left ("00:35", "1:02:03", "123:45:06"); anything else shows as "--".
QString eta_field(const QString& raw) {
    static const QRegularExpression clock(QStringLiteral("^(?:\\d{1,4}:)?[0-5]?\\d:[0-5]\\d$"));
    const QString text = clean_display_text(raw).trimmed();
    return clock.match(text).hasMatch() || unknown_word(text) ? text : QStringLiteral("--");
}

// A speed ("1.20MiB/s", "Unknown B/s"); anything else shows as "--".
QString speed_field(const QString& raw) {
    const QString text = clean_display_text(raw).trimmed();
    if (text == QLatin1String("Unknown B/s") || unknown_word(text))
        return text;
    if (!text.endsWith(QLatin1String("/s")))
        return QStringLiteral("--");
    const QString size = size_field(text.chopped(2));
    return size == QLatin1String("--") || unknown_word(size) ? QStringLiteral("--") : text;
}

} // namespace

std::optional<DownloadProgress> YtDlpController::_parse_progress_line(const QString& line) {
    if (!line.startsWith(PROGRESS_MARKER))
        return std::nullopt;
    // Marker and five fields; any further "|" belongs to the last field, the speed.
    QStringList pieces = line.split(QLatin1Char('|'));
    if (pieces.size() < 6)
        return std::nullopt;
    // What reaches the window is one of the shapes yt-dlp prints, or "--": never a control
    // character, a text that reorders the line, a negative size or a clock past its hours.
    DownloadProgress progress;
    progress.progress = sanitize_percent(pieces[1]);
    progress.downloaded = field_or_dashes(size_field(pieces[2]));
    progress.total = field_or_dashes(size_field(pieces[3]));
    progress.eta = field_or_dashes(eta_field(pieces[4]));
    progress.speed = field_or_dashes(speed_field(pieces.mid(5).join(QLatin1Char('|'))));
    return progress;
}

QProcessEnvironment YtDlpController::_download_environment(const EngineTools& tools,
                                                           const QString& destination) {
    QProcessEnvironment env = tools._runtime_env();
    // What Python's expandvars reads as a variable: "$" then a word, or "${...}". ("%NAME%", which
    // it also reads on Windows, is covered by the doubled "%" of the output template.)
    static const QRegularExpression variable(QStringLiteral("\\$(\\w+)|\\$\\{([^}]*)\\}"));
    for (auto it = variable.globalMatch(destination); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 1; group <= 2; ++group) {
            if (match.capturedLength(group) > 0)
                env.remove(match.captured(group));
        }
    }
    return env;
}

namespace {

// The absolute `path` as the system resolves it: every link followed and every ".." taken after
// the link before it, as opening the file would. A part that is not there yet is appended as
// named; a ".." after such a part leads nowhere, and gives an empty text.
QString resolved_path(const QString& path) {
    QString existing = path;
    QStringList rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            if (rest.contains(QStringLiteral("..")))
                return QString();
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        const QFileInfo info(existing);
        if (info.path() == existing) // the root, and not even that resolves
            break;
        rest.prepend(info.fileName());
        existing = info.path();
    }
    return QString();
}

} // namespace

QString YtDlpController::_marker_path_in_folder(const QString& marker_path, const QString& folder) {
    if (marker_path.isEmpty() || folder.isEmpty())
        return QString();
    const QString absolute_folder = QDir::cleanPath(QDir(folder).absolutePath());
    // Not cleaned before it is resolved: "link/.." is the link target's parent, not the folder.
    const QString named = QDir::fromNativeSeparators(marker_path);
    const QString real_path =
        resolved_path(QDir::isAbsolutePath(named) ? named : absolute_folder + QLatin1Char('/') + named);
    const QString real_folder = resolved_path(absolute_folder);
    if (real_path.isEmpty() || real_folder.isEmpty())
        return QString();
    const Qt::CaseSensitivity kCase = platform::file_name_case();
    const QString prefix =
        real_folder.endsWith(QLatin1Char('/')) ? real_folder : real_folder + QLatin1Char('/');
    if (real_path.size() <= prefix.size() || !real_path.startsWith(prefix, kCase))
        return QString();
    // Named from the download folder as the user chose it, down to the file the system found.
    return QDir::toNativeSeparators(absolute_folder + QLatin1Char('/') + real_path.mid(prefix.size()));
}

QString YtDlpController::_guess_download_path(const QString& destination, const QString& file_mode,
                                              const QString& known_video_id,
                                              const QSet<QString>* names_before,
                                              std::optional<std::filesystem::file_time_type> started) {
    struct Entry {
        std::filesystem::path path;
        QString name;
        std::filesystem::file_time_type modified;
    };
    QList<Entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(fs_path(destination), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entry_ec;
        const auto modified = it->last_write_time(entry_ec);
        if (entry_ec)
            continue;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        // Files that were there before the job and have not changed since are not its output
        // (yt-dlp may give its own file an older time, so a new name counts whatever its time).
        const bool new_name = names_before && !names_before->contains(name);
        if ((names_before || started) && !new_name && !(started && modified >= *started))
            continue;
        entries.push_back({it->path(), name, modified});
    }
    // The most recently modified matching entry; on equal times the first listed.
    const auto newest = [&](auto&& matches) -> QString {
        const Entry* best = nullptr;
        for (const Entry& entry : entries) {
            if (matches(entry.name) && (!best || entry.modified > best->modified))
                best = &entry;
        }
        return best ? QDir::toNativeSeparators(QString::fromStdU16String(best->path.u16string())) : QString();
    };
    if (!known_video_id.isEmpty()) {
        const QString tag = QLatin1Char('[') + known_video_id + QLatin1Char(']');
        const QString found =
            newest([&](const QString& name) { return name.contains(tag, Qt::CaseInsensitive); });
        if (!found.isEmpty())
            return found;
    }
    const QString suffix = QLatin1Char('.') + format_extension(file_mode);
    return newest([&](const QString& name) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

void YtDlpController::_start_download(const EngineTools& tools, const std::shared_ptr<DownloadSlot>& slot,
                                      const DownloadRequest& request,
                                      std::shared_ptr<DownloadHandle> handle) {
    if (!handle)
        handle = std::make_shared<DownloadHandle>();
    const quint64 job = handle->id();
    const auto post = [&](EngineEvent event) { tools.event_queue->post(std::move(event).from_job(job)); };
    EngineEvent final_event;
    QString hint; // from the first output line that names a known failure
    // Asked at most once, and only for a failure whose hint depends on it.
    std::optional<bool> found_runtime;
    const std::function<bool()> runtime_found = [&] {
        if (!found_runtime)
            found_runtime = tools.js_runtime_found();
        return *found_runtime;
    };
    QString final_path;        // the file yt-dlp named last as finished
    QStringList earlier_paths; // files it finished before that one
    QString taken_name;        // an output name another job was writing under
    try {
        tools.ensure_tools();
        const QString folder_failure = create_folder(request.destination);
        if (!folder_failure.isEmpty())
            throw EngineError(
                ("Cannot create the folder " + request.destination + ": " + folder_failure).toStdString());

        // The kernel stamps files from a clock that may lag the one read here by a tick.
        const auto job_started =
            std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(20);
        const QSet<QString> names_before = names_in(request.destination);
        QHash<QString, FileStamp> stamps_before = stamps_in(request.destination);
        handle->set_folder_before(request.destination, names_before);

        QStringList command = _build_download_command(tools, request);
        const PrivateCookiesCopy cookies_copy(command, tools.runtime_temp);
        QProcess process;
        tools.prepare_yt_dlp_child(process, command.mid(1));
        process.setProcessEnvironment(_download_environment(tools, request.destination));
        process.setProcessChannelMode(QProcess::MergedChannels);
        platform::ProcessTree::prepare(process);
        QString start_failure;
        const bool started = handle->start_unless_cancelled([&](platform::ProcessTree& tree) {
            process.start();
            if (process.waitForStarted(-1))
                tree.adopt(process);
            else
                start_failure = process.errorString();
        });
        if (!started)
            throw JobCancelled{};
        if (!start_failure.isEmpty())
            throw EngineError(start_failure.toStdString());
        handle->mark_started(process.processId());
        slot->hold(handle);
        if (!process.isReadable())
            throw EngineError("The downloader did not expose its progress output.");

        // yt-dlp prints the file marker once the file stands in its final place, and then still
        // takes a moment to exit; inspecting the file meanwhile takes ffprobe's start-up off the
        // wait. The result is used only when the download succeeds and names the same file.
        std::future<MediaInfo> early_probe;
        QString early_path;
        const auto start_early_probe = [&] {
            if (early_probe.valid() || final_path.isEmpty())
                return;
            try {
                early_path = final_path;
                early_probe = std::async(std::launch::async, [tools, path = early_path] {
                    // The file's data goes to the disk meanwhile too (beside ffprobe, which mostly
                    // spends processor time), so the library entry that follows does not name a
                    // file that exists only in memory, and saving that entry does not wait for
                    // this file's data. A large file on a slow disk may take long: the job waits
                    // a few seconds at most and the flush goes on by itself.
                    auto flushed = std::make_shared<std::promise<void>>();
                    std::future<void> flush_done = flushed->get_future();
                    try {
                        start_worker([path, flushed] {
                            platform::flush_file_to_disk(path);
                            flushed->set_value();
                        });
                    } catch (const std::system_error&) {
                        flush_done = {}; // no thread to spare: the data goes out in its own time
                    }
                    MediaInfo info = _probe_media(tools, path);
                    if (flush_done.valid())
                        flush_done.wait_for(FLUSH_WAIT_LIMIT);
                    return info;
                });
            } catch (const std::system_error&) {
                early_path.clear(); // no thread to spare: the file is inspected after the exit
            }
        };
        const auto handle_line = [&](const QString& raw) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                return;
            if (const auto progress = _parse_progress_line(line)) {
                post(EngineEvent::progress_update(*progress));
            } else if (line.startsWith(FILE_MARKER)) {
                const QString named = line.mid(FILE_MARKER.size()).trimmed();
                // Only a file inside the download folder is this job's: anything else is neither
                // inspected, nor recorded, nor named as saved.
                const QString path = _marker_path_in_folder(named, request.destination);
                if (path.isEmpty()) {
                    post(EngineEvent::log(
                        QStringLiteral("Ignored a file yt-dlp named outside the download folder: %1")
                            .arg(named)));
                    return;
                }
                // A link that holds several videos saves several files: each is reported.
                if (!final_path.isEmpty() && final_path != path && !earlier_paths.contains(final_path))
                    earlier_paths << final_path;
                final_path = path;
                start_early_probe();
            } else if (line.startsWith(FORMAT_MARKER)) {
                const QString fields = line.mid(FORMAT_MARKER.size());
                const auto field = [&](int first, int last) {
                    return clean_display_text(fields.section(QLatin1Char('|'), first, last));
                };
                // The language comes last: whatever it holds is its own.
                post(EngineEvent::log(
                    chosen_format_text(field(0, 0), field(1, 1), field(2, 2), field(3, 3), field(4, -1))));
            } else if (line.startsWith(NAME_MARKER)) {
                // Printed before yt-dlp writes anything under that name: a name another job is
                // writing under stops this one, which then owns none of the files there.
                const QString name = line.mid(NAME_MARKER.size()).trimmed();
                if (OutputClaims::instance().claim(job, name)) {
                    handle->set_output_name(name);
                    // yt-dlp looks for the file only now: one another job saved since this one
                    // started is not this run's either.
                    const QHash<QString, FileStamp> now = stamps_in(request.destination);
                    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
                        if (!names_before.contains(it.key()))
                            stamps_before.insert(it.key(), it.value());
                    }
                } else if (taken_name.isEmpty()) {
                    taken_name = name;
                }
            } else {
                if (hint.isEmpty() && line_may_explain_failure(line))
                    hint = error_hint(line, runtime_found);
                post(EngineEvent::log(line));
            }
        };
        LineSplitter splitter;
        bool stopped = false;
        bool killed = false;
        for (;;) {
            const QByteArray chunk = process.readAll();
            if (!chunk.isEmpty()) {
                splitter.feed(chunk, handle_line);
                continue;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            // A cancel asked the processes to end; those still there after the wait are killed.
            if (handle->cancelled() && !killed &&
                std::chrono::steady_clock::now() >= handle->cancelled_at() + CANCEL_STOP_WAIT) {
                killed = true;
                handle->tree().stop(platform::StopRequest::Kill);
            }
            if (!taken_name.isEmpty() && !killed) {
                killed = true;
                handle->tree().stop(platform::StopRequest::Kill);
                continue;
            }
            if (handle->stop_requested() && !stopped) {
                stopped = true;
                stop_process(process);
                continue;
            }
            process.waitForReadyRead(250);
        }
        splitter.finish(handle_line);
        process.waitForFinished(-1);
        handle->mark_finished();
        if (handle->cancelled())
            throw JobCancelled{};
        if (!taken_name.isEmpty())
            throw EngineError(
                QStringLiteral("Another download is saving \u201c%1\u201d in this folder right now, "
                               "so this one was stopped before it wrote anything. Start it "
                               "again once the other has finished.")
                    .arg(QFileInfo(taken_name).fileName())
                    .toStdString());
        const bool ended_well =
            process.exitStatus() == QProcess::NormalExit &&
            (process.exitCode() == 0 ||
             (!final_path.isEmpty() && (process.exitCode() == YT_DLP_MAX_DOWNLOADS_REACHED ||
                                        process.exitCode() == YT_DLP_RESTART_REQUESTED)));
        if (!ended_well)
            throw EngineError("yt-dlp stopped before the download finished.");

        if (final_path.isEmpty())
            final_path = _guess_download_path(request.destination, request.file_mode, request.known_video_id,
                                              &names_before, job_started);
        // Ended well with nothing saved: the download archive lists the video, a filter of the
        // user's options left it out ...
        if (final_path.isEmpty()) {
            throw JobSkipped{QStringLiteral("Not downloaded: yt-dlp ended without saving a file for this "
                                            "link. The log shows what it said.")};
        }
        if (!QFileInfo::exists(final_path))
            throw EngineError(
                ("yt-dlp named a saved file that is not there: " + QFileInfo(final_path).fileName())
                    .toStdString());
        // A file that was there before the job, and that yt-dlp left as it was, is not this run's:
        // it may be another video of the same name.
        const auto stamp_before = stamps_before.constFind(QFileInfo(final_path).fileName());
        if (stamp_before != stamps_before.constEnd() && stamp_of(final_path) == *stamp_before) {
            throw JobSkipped{
                QStringLiteral("Not downloaded: the download folder already holds \u201c%1\u201d, so "
                               "yt-dlp did not download this link again. If that file is another "
                               "video, choose a file name that holds the video's id.")
                    .arg(QFileInfo(final_path).fileName())};
        }
        // Whatever the server called it, only a video or audio file becomes a library entry; a
        // file this job brought in under another extension (a desktop launcher, a script) goes.
        if (!final_path.isEmpty() && !has_media_extension(final_path)) {
            const QString name = QFileInfo(final_path).fileName();
            if (!names_before.contains(name) &&
                QDir::cleanPath(QFileInfo(final_path).absolutePath()) ==
                    QDir(request.destination).absolutePath() &&
                OutputClaims::instance().owns(job, final_path))
                QFile::remove(final_path);
            throw EngineError(("The download is not a video or audio file: " + name).toStdString());
        }
        MediaInfo info;
        if (!final_path.isEmpty())
            info = early_probe.valid() && early_path == final_path ? early_probe.get()
                                                                   : _probe_media(tools, final_path);
        // ffprobe read the file and found nothing in it (a part that starts after the video ends).
        if (info.streams == 0)
            throw EngineError(("The saved file holds no video or audio: " + QFileInfo(final_path).fileName())
                                  .toStdString());
        QList<SavedMedia> other_files;
        for (const QString& path : std::as_const(earlier_paths)) {
            if (path == final_path || !QFileInfo::exists(path))
                continue;
            MediaInfo other_info;
            try {
                other_info = _probe_media(tools, path);
            } catch (const std::exception&) {
                // described by its name alone
            }
            other_files << SavedMedia{path, other_info};
        }
        // Subtitles lie beside the file (under its name, with the language before ".srt").
        QStringList subtitles;
        for (const QString& path : _job_leftovers(request.destination, names_before, handle->output_name())) {
            if (path.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive))
                subtitles << QFileInfo(path).fileName();
        }
        if (!subtitles.isEmpty())
            post(EngineEvent::log(QStringLiteral("Saved subtitles beside the file: %1")
                                      .arg(subtitles.join(QStringLiteral(", ")))));
        // What the job saved stays, whatever another job that started earlier cleans up later.
        for (const QString& path : owned_leftovers(*handle) + earlier_paths + QStringList{final_path})
            OutputClaims::instance().note_saved(path);
        final_event = EngineEvent::complete(final_path, info, other_files);
    } catch (const JobCancelled&) {
        // handled below
    } catch (const JobSkipped& skipped) {
        final_event = EngineEvent::skipped(skipped.reason);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (hint.isEmpty())
            hint = error_hint(message, runtime_found);
        final_event = EngineEvent::error(message, ErrorSource::Download, hint);
    } catch (...) {
        final_event = EngineEvent::error(UNEXPECTED_ERROR, ErrorSource::Download);
    }
    // The slot lets go of this job's process before the job's last event goes out, so whoever
    // handles that event finds the slot already updated.
    handle->mark_finished();
    if (!handle->end_unless_cancelled()) {
        // Cancelled at any point: whatever failed or finished meanwhile, the job ends quietly.
        end_cancelled_job(*handle);
        OutputClaims::instance().release(job);
        slot->release(handle);
        return;
    }
    if (final_event.kind() == EventKind::Error) {
        // A job that failed (a full folder, a broken connection) leaves no partial files either:
        // they go as a cancelled job's do, and the log says which.
        QStringList removed;
        for (const QString& path : owned_leftovers(*handle)) {
            if (QFile::remove(path))
                removed << QFileInfo(path).fileName();
        }
        if (!removed.isEmpty())
            post(EngineEvent::log(QStringLiteral("Removed the failed download's partial files: %1")
                                      .arg(removed.join(QStringLiteral(", ")))));
        // A link with several videos may have finished some before the failure: those stay, and
        // the log names them, as the library does not.
        QStringList finished;
        for (const QString& path : earlier_paths + QStringList{final_path}) {
            if (!path.isEmpty() && QFileInfo::exists(path))
                finished << QDir::toNativeSeparators(path);
        }
        if (!finished.isEmpty())
            post(EngineEvent::log(
                QStringLiteral("Saved before the download failed, and not in the library: %1")
                    .arg(finished.join(QStringLiteral(", ")))));
    }
    OutputClaims::instance().release(job);
    slot->release(handle);
    post(std::move(final_event));
}

} // namespace vexlo
