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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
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

// The marker lines the job asks yt-dlp to print. Each begins with its marker and the run's token
// ("QVS_FILE|<token>|"), so that no text a site gives (a title, a language, a codec) can make a
// line of its own that reads as one: a line without the token is a log line. Every field a site
// may give is printed in JSON ("%(...)j", which escapes line ends) and read as JSON.
const QString PROGRESS_MARKER = QStringLiteral("QVS_PROGRESS|");
const QString FILE_MARKER = QStringLiteral("QVS_FILE|");
// The file being written and its partial file, then yt-dlp's own display texts.
const QString PROGRESS_FIELDS =
    QStringLiteral("|%(progress.tmpfilename)j|%(progress.filename)j|%(progress._percent_str)s|"
                   "%(progress._downloaded_bytes_str)s|%(progress._total_bytes_str)s|%(progress._eta_str)s|"
                   "%(progress._speed_str)s");
// How long a finished download waits for its file's data to reach the disk.
constexpr std::chrono::seconds FLUSH_WAIT_LIMIT{3};
// The finished file in its final place.
const QString FILE_FIELDS = QStringLiteral("|%(filepath)j");
// The name yt-dlp chose for the output, printed once the format is known and before any file is
// written, with what names the files it will write: the formats (each downloaded as
// "<stem>.f<id>.<ext>") and the subtitles ("<stem>.<language>.<ext>").
const QString NAME_MARKER = QStringLiteral("QVS_NAME|");
const QString NAME_FIELDS =
    QStringLiteral("|[%(filename)j,%(format_id)j,%(requested_formats.:.ext)j,%(requested_subtitles)j]");
// The subtitle and thumbnail files written, printed before the download starts.
const QString WROTE_MARKER = QStringLiteral("QVS_WROTE|");
const QString WROTE_FIELDS =
    QStringLiteral("|[%(requested_subtitles.:.filepath)j,%(thumbnails.:.filepath)j]");
// The format yt-dlp took, printed when the user picked formats or prefers some: the log names its
// codecs, frame rate and audio language.
const QString FORMAT_MARKER = QStringLiteral("QVS_FORMAT|");
const QString FORMAT_FIELDS = QStringLiteral("|[%(format_id)j,%(vcodec)j,%(fps)j,%(acodec)j,%(language)j]");

QString print_template(const QString& when, const QString& marker, const QString& token,
                       const QString& fields) {
    return when + QLatin1Char(':') + marker + token + fields;
}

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

// The files this job left in its folder that are its own to remove: new since it started, named
// by yt-dlp for this run (or implied by such a name), and neither written by another job that
// runs nor saved by one.
QStringList owned_leftovers(const DownloadHandle& handle) {
    QStringList owned;
    for (const QString& path :
         YtDlpController::_job_leftovers(handle.folder(), handle.names_before(), handle.run_names())) {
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

namespace {

// Whether `name` is `run_name` itself or a file yt-dlp writes on the way to it: its partial file,
// the file that records how far a fragmented download got, a fragment, or the temporary file a
// post-processor writes before it replaces the file ("Clip.temp.mp4").
bool implied_by(const QString& name, const QString& run_name, Qt::CaseSensitivity cs) {
    if (name.compare(run_name, cs) == 0)
        return true;
    if (name.startsWith(run_name, cs)) {
        static const QRegularExpression partial(
            QStringLiteral("^(?:\\.part|\\.ytdl|(?:\\.part)?-Frag\\d{1,9}(?:\\.part)?)$"));
        return partial.match(name.mid(run_name.size())).hasMatch();
    }
    const QFileInfo info(run_name);
    if (info.suffix().isEmpty() || info.completeBaseName().isEmpty())
        return false;
    return name.compare(info.completeBaseName() + QStringLiteral(".temp.") + info.suffix(), cs) == 0;
}

} // namespace

QStringList YtDlpController::_job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                            const QStringList& run_names) {
    if (folder.isEmpty() || run_names.isEmpty())
        return {};
    const Qt::CaseSensitivity cs = platform::file_name_case();
    const QDir dir(folder);
    QStringList found;
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (names_before.contains(name))
            continue;
        if (std::any_of(run_names.begin(), run_names.end(),
                        [&](const QString& run_name) { return implied_by(name, run_name, cs); }))
            found << dir.filePath(name);
    }
    return found;
}

QString YtDlpController::_new_marker_token() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QString token;
    for (const quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

QStringList YtDlpController::_build_download_command(const EngineTools& tools, const DownloadRequest& request,
                                                     const QString& marker_token) {
    // A "%" in the folder's name would be read by yt-dlp as a template field; doubled, it stays
    // literal. yt-dlp also expands a leading "~" (a full path never has one) and "$NAME"
    // (_download_environment leaves those names out of its environment).
    QString folder = QDir::toNativeSeparators(QFileInfo(request.destination).absoluteFilePath());
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // ffmpeg comes from the folder it was found in (the per-user engine folder may hold one).
    const QString ffmpeg_folder = tools.ffmpeg.isEmpty() ? tools.engine_dir : QFileInfo(tools.ffmpeg).path();
    QStringList command{
        tools.yt_dlp, QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
        QStringLiteral("--windows-filenames"), QStringLiteral("--newline"),
        // --print below makes yt-dlp quiet; this brings the progress lines back.
        QStringLiteral("--progress"), QStringLiteral("--ffmpeg-location"),
        QDir::toNativeSeparators(ffmpeg_folder), QStringLiteral("--progress-template"),
        print_template(QStringLiteral("download"), PROGRESS_MARKER, marker_token, PROGRESS_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("after_move"), FILE_MARKER, marker_token, FILE_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("video"), NAME_MARKER, marker_token, NAME_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("before_dl"), WROTE_MARKER, marker_token, WROTE_FIELDS),
        QStringLiteral("-o"),
        folder + QDir::separator() + name_template_with_part(request.choices.name_template, request.part)};
    if (!request.speed_limit.isEmpty())
        command << QStringLiteral("--limit-rate") << request.speed_limit;
    command << tools.yt_dlp_common_arguments();
    command << _format_arguments(request, marker_token);
    command << _choice_arguments(request);
    command << QStringLiteral("--") << request.url;
    return command;
}

QStringList YtDlpController::_format_arguments(const DownloadRequest& request, const QString& marker_token) {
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
        arguments << QStringLiteral("--print")
                  << print_template(QStringLiteral("video"), FORMAT_MARKER, marker_token, FORMAT_FIELDS);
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

namespace {

// The one JSON value `text` holds, or nothing when it holds no JSON (or more than one value).
std::optional<QJsonValue> json_value_of(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

// A text field; empty when yt-dlp did not know it (it prints "NA") or it is no text.
QString known_text(const QJsonValue& value) {
    const QString text = value.toString();
    return text == QLatin1String("NA") ? QString() : text;
}

// The texts of a list field ("%(a.:.b)j"), or the one text of a text field.
QStringList known_texts(const QJsonValue& value) {
    QStringList texts;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            if (!known_text(item).isEmpty())
                texts << known_text(item);
        }
    } else if (!known_text(value).isEmpty()) {
        texts << known_text(value);
    }
    return texts;
}

// Takes a JSON text and the "|" after it from the front of `fields`.
std::optional<QString> take_json_text(QString& fields) {
    if (!fields.startsWith(QLatin1Char('"')))
        return std::nullopt;
    qsizetype end = 1;
    while (end < fields.size() && fields.at(end) != QLatin1Char('"'))
        end += fields.at(end) == QLatin1Char('\\') ? 2 : 1;
    if (end + 1 >= fields.size() || fields.at(end + 1) != QLatin1Char('|'))
        return std::nullopt;
    const auto value = json_value_of(fields.left(end + 1));
    if (!value || !value->isString())
        return std::nullopt;
    fields = fields.mid(end + 2);
    return known_text(*value);
}

// A path without its extension ("/d/Clip [id].mp4" gives "/d/Clip [id]").
QString without_extension(const QString& path) {
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? path : path.chopped(info.suffix().size() + 1);
}

// The files the output name of a "QVS_NAME|" line implies yt-dlp writes: the output itself, the
// converted audio file, each format's own download and the subtitles (as downloaded and as SRT).
QStringList output_files(const QJsonArray& fields, const DownloadRequest& request) {
    const QString output = known_text(fields.at(0));
    if (output.isEmpty())
        return {};
    QStringList files{output};
    const QString stem = without_extension(output);
    const QString extension = QFileInfo(output).suffix();
    if (!audio_codec_for(request.file_mode).isEmpty())
        files << stem + QLatin1Char('.') + format_extension(request.file_mode);
    const QStringList ids = known_text(fields.at(1)).split(QLatin1Char('+'), Qt::SkipEmptyParts);
    const QStringList extensions = known_texts(fields.at(2));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString format_stem = stem + QStringLiteral(".f") + ids.at(i) + QLatin1Char('.');
        if (!extension.isEmpty())
            files << format_stem + extension;
        if (i < extensions.size())
            files << format_stem + extensions.at(i);
    }
    const QJsonObject subtitles = fields.at(3).toObject();
    for (auto it = subtitles.constBegin(); it != subtitles.constEnd(); ++it) {
        const QString language_stem = stem + QLatin1Char('.') + it.key() + QLatin1Char('.');
        const QString subtitle_extension = known_text(it.value().toObject().value(QStringLiteral("ext")));
        if (!subtitle_extension.isEmpty())
            files << language_stem + subtitle_extension;
        if (request.choices.subtitles)
            files << language_stem + QStringLiteral("srt");
    }
    return files;
}

// The skip's text for an output name a file in the folder already has.
QString already_there_text(const QString& path) {
    return QStringLiteral("Not downloaded: the download folder already holds \u201c%1\u201d, so "
                          "yt-dlp did not download this link again. If that file is another "
                          "video, choose a file name that holds the video's id.")
        .arg(QFileInfo(path).fileName());
}

// The files yt-dlp takes as the finished output when they are there already: the output name and,
// for audio, the converted file.
QStringList finished_names(const QString& output, const DownloadRequest& request) {
    QStringList names{output};
    if (!audio_codec_for(request.file_mode).isEmpty())
        names << without_extension(output) + QLatin1Char('.') + format_extension(request.file_mode);
    return names;
}

} // namespace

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
    QString final_path;          // the file yt-dlp named last as finished
    bool final_rejected = false; // that file holds nothing to keep
    QStringList earlier_paths;   // files it finished before that one
    QString taken_name;          // an output name another job was writing under
    QString existing_name;       // an output name a file in the folder already has
    try {
        tools.ensure_tools();
        const QString folder_failure = create_folder(request.destination);
        if (!folder_failure.isEmpty())
            throw EngineError(
                ("Cannot create the folder " + request.destination + ": " + folder_failure).toStdString());

        const QSet<QString> names_before = names_in(request.destination);
        QHash<QString, FileStamp> stamps_before = stamps_in(request.destination);
        handle->set_folder_before(request.destination, names_before);

        const QString token = _new_marker_token();
        QStringList command = _build_download_command(tools, request, token);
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
        // The text after "<marker><token>|" of a marker line of this run; nothing for any other
        // line (one a site's text made look like a marker among them).
        const auto marker_fields = [&](const QString& line, const QString& marker) -> std::optional<QString> {
            const QString head = marker + token + QLatin1Char('|');
            if (!line.startsWith(head))
                return std::nullopt;
            return line.mid(head.size());
        };
        // The names yt-dlp gives for this run: those inside the download folder are the job's
        // record of what it writes, and the only files a clean-up may remove.
        QSet<QString> named_before;
        const auto note_run_files = [&](const QStringList& named) {
            QStringList names;
            for (const QString& path : named) {
                if (path.isEmpty() || named_before.contains(path))
                    continue;
                named_before.insert(path);
                const QString inside =
                    QDir::fromNativeSeparators(_marker_path_in_folder(path, request.destination));
                if (!inside.isEmpty() && QFileInfo(inside).absolutePath() ==
                                             QDir::cleanPath(QDir(request.destination).absolutePath()))
                    names << QFileInfo(inside).fileName();
            }
            if (!names.isEmpty())
                handle->add_run_names(names);
        };
        bool killed = false;
        const auto kill_now = [&] {
            if (!killed) {
                killed = true;
                handle->tree().stop(platform::StopRequest::Kill);
            }
        };
        const auto handle_line = [&](const QString& raw) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                return;
            if (const auto fields = marker_fields(line, PROGRESS_MARKER)) {
                QString rest = *fields;
                const auto partial_file = take_json_text(rest);
                const auto file = partial_file ? take_json_text(rest) : std::nullopt;
                const auto progress =
                    file ? _parse_progress_line(PROGRESS_MARKER + rest) : std::optional<DownloadProgress>();
                if (progress) {
                    note_run_files({*partial_file, *file});
                    post(EngineEvent::progress_update(*progress));
                    return;
                }
            } else if (const auto fields = marker_fields(line, FILE_MARKER)) {
                const auto value = json_value_of(*fields);
                const QString named = value ? known_text(*value).trimmed() : QString();
                if (named.isEmpty())
                    return;
                // Only a file inside the download folder is this job's: anything else is neither
                // inspected, nor recorded, nor named as saved.
                const QString path = _marker_path_in_folder(named, request.destination);
                if (path.isEmpty()) {
                    post(EngineEvent::log(
                        QStringLiteral("Ignored a file yt-dlp named outside the download folder: %1")
                            .arg(named)));
                    return;
                }
                note_run_files({named});
                // A link that holds several videos saves several files: each is reported.
                if (!final_path.isEmpty() && final_path != path && !earlier_paths.contains(final_path))
                    earlier_paths << final_path;
                final_path = path;
                start_early_probe();
                return;
            } else if (const auto fields = marker_fields(line, FORMAT_MARKER)) {
                const QJsonArray values = json_value_of(*fields).value_or(QJsonValue()).toArray();
                const auto field = [&](int at) { return clean_display_text(known_text(values.at(at))); };
                const QJsonValue fps = values.at(2);
                post(EngineEvent::log(chosen_format_text(
                    field(0), field(1), fps.isDouble() ? QString::number(fps.toDouble()) : field(2), field(3),
                    field(4))));
                return;
            } else if (const auto fields = marker_fields(line, WROTE_MARKER)) {
                const QJsonArray values = json_value_of(*fields).value_or(QJsonValue()).toArray();
                QStringList written = known_texts(values.at(0));
                // Thumbnails are converted to JPEG beside themselves before they are embedded.
                for (const QString& thumbnail : known_texts(values.at(1))) {
                    written << thumbnail;
                    if (request.choices.embed_thumbnail)
                        written << without_extension(thumbnail) + QStringLiteral(".jpg");
                }
                note_run_files(written);
                return;
            } else if (const auto fields = marker_fields(line, NAME_MARKER)) {
                const QJsonArray values = json_value_of(*fields).value_or(QJsonValue()).toArray();
                const QString name = known_text(values.at(0));
                if (name.isEmpty())
                    return;
                // Printed before yt-dlp writes anything under that name: a name another job is
                // writing under stops this one, which then owns none of the files there.
                if (!OutputClaims::instance().claim(job, name)) {
                    if (taken_name.isEmpty())
                        taken_name = name;
                    return;
                }
                // A file of that name is there already (the user's own, or one another download
                // saved): yt-dlp would take it for this link's download and run its
                // post-processing on it (metadata, thumbnail, subtitles, SponsorBlock). yt-dlp is
                // stopped here, before it has written anything, and the file stays as it is.
                for (const QString& finished : finished_names(name, request)) {
                    const QString path =
                        QDir(request.destination).absoluteFilePath(QDir::fromNativeSeparators(finished));
                    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                        if (existing_name.isEmpty())
                            existing_name = path;
                        kill_now();
                        return;
                    }
                }
                note_run_files(output_files(values, request));
                // yt-dlp looks for the file only now: one another job saved since this one
                // started is not this run's either.
                const QHash<QString, FileStamp> now = stamps_in(request.destination);
                for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
                    if (!names_before.contains(it.key()))
                        stamps_before.insert(it.key(), it.value());
                }
                return;
            }
            if (hint.isEmpty() && line_may_explain_failure(line))
                hint = error_hint(line, runtime_found);
            post(EngineEvent::log(line));
        };
        LineSplitter splitter;
        bool stopped = false;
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
                kill_now();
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
        // Stopped at a name a file in the folder already has: nothing of this link was written.
        if (!existing_name.isEmpty() && final_path.isEmpty())
            throw JobSkipped{already_there_text(existing_name)};
        const bool ended_well =
            (process.exitStatus() == QProcess::NormalExit &&
             (process.exitCode() == 0 ||
              (!final_path.isEmpty() && (process.exitCode() == YT_DLP_MAX_DOWNLOADS_REACHED ||
                                         process.exitCode() == YT_DLP_RESTART_REQUESTED)))) ||
            // A link of several videos stopped at a later one's taken name: the earlier ones stand.
            !existing_name.isEmpty();
        if (!ended_well)
            throw EngineError("yt-dlp stopped before the download finished.");
        if (!existing_name.isEmpty())
            post(EngineEvent::log(already_there_text(existing_name)));

        // Ended well with nothing saved: the download archive lists the video, a filter of the
        // user's options left it out ... Only a file yt-dlp named is this run's: the folder is not
        // searched, as a file found there may be another download's.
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
            throw JobSkipped{already_there_text(final_path)};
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
        if (info.streams == 0) {
            final_rejected = true;
            throw EngineError(("The saved file holds no video or audio: " + QFileInfo(final_path).fileName())
                                  .toStdString());
        }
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
        for (const QString& path : _job_leftovers(request.destination, names_before, handle->run_names())) {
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
        // Files yt-dlp finished before the failure (a link with several videos) are not partial;
        // a finished file that holds nothing goes with the rest.
        QSet<QString> finished_files;
        for (const QString& path : earlier_paths + (final_rejected ? QStringList{} : QStringList{final_path}))
            finished_files.insert(QFileInfo(path).fileName());
        QStringList removed;
        for (const QString& path : owned_leftovers(*handle)) {
            if (!finished_files.contains(QFileInfo(path).fileName()) && QFile::remove(path))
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
