#include "vexlo/core/engine/download_run.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/core/engine/media_formats.h"
#include "vexlo/core/engine/output_claims.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

using download_command::FILE_MARKER;
using download_command::FORMAT_MARKER;
using download_command::NAME_MARKER;
using download_command::PROGRESS_MARKER;
using download_command::WROTE_MARKER;

namespace {

// How long a finished download waits for its file's data to reach the disk.
constexpr std::chrono::seconds FLUSH_WAIT_LIMIT{3};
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

using FileStamp = DownloadRun::FileStamp;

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
         DownloadRun::job_leftovers(handle.folder(), handle.names_before(), handle.run_names())) {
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

QStringList DownloadRun::job_leftovers(const QString& folder, const QSet<QString>& names_before,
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

double DownloadRun::sanitize_percent(const QString& text) {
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

QString field_or_dashes(const QString& field) {
    const QString text = field.trimmed();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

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

std::optional<DownloadProgress> DownloadRun::parse_progress_line(const QString& line) {
    if (!line.startsWith(download_command::PROGRESS_MARKER))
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

QString DownloadRun::marker_path_in_folder(const QString& marker_path, const QString& folder) {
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

DownloadRun::DownloadRun(const EngineTools& tools, std::shared_ptr<DownloadSlot> slot,
                         const DownloadRequest& request, std::shared_ptr<DownloadHandle> handle)
    : tools_(tools), slot_(std::move(slot)), request_(request),
      handle_(handle ? std::move(handle) : std::make_shared<DownloadHandle>()), job_(handle_->id()) {
    runtime_found_ = [this] {
        if (!found_runtime_)
            found_runtime_ = tools_.js_runtime_found();
        return *found_runtime_;
    };
}

DownloadRun::~DownloadRun() {
    let_go_of_child();
}

void DownloadRun::post(EngineEvent event) const {
    tools_.event_queue->post(std::move(event).from_job(job_));
}

void DownloadRun::run() {
    try {
        attempt();
    } catch (const JobCancelled&) {
        // handled below
    } catch (const JobSkipped& skipped) {
        final_event_ = EngineEvent::skipped(skipped.reason);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (hint_.isEmpty())
            hint_ = error_hint(message, runtime_found_);
        final_event_ = EngineEvent::error(message, ErrorSource::Download, hint_);
    } catch (...) {
        final_event_ = EngineEvent::error(UNEXPECTED_ERROR, ErrorSource::Download);
    }
    clean_up();
}

void DownloadRun::attempt() {
    const auto release = qScopeGuard([this] { let_go_of_child(); });
    start();
    read_output();
    check_exit();
    final_event_ = outcome();
}

void DownloadRun::let_go_of_child() {
    // A probe still running is waited for; the process ends with its object.
    early_probe_ = {};
    process_.reset();
    cookies_copy_.reset();
}

void DownloadRun::start() {
    tools_.ensure_tools();
    const QString folder_failure = create_folder(request_.destination);
    if (!folder_failure.isEmpty())
        throw EngineError(
            ("Cannot create the folder " + request_.destination + ": " + folder_failure).toStdString());

    names_before_ = names_in(request_.destination);
    stamps_before_ = stamps_in(request_.destination);
    handle_->set_folder_before(request_.destination, names_before_);

    token_ = download_command::new_marker_token();
    QStringList command = download_command::build(tools_, request_, token_);
    cookies_copy_.emplace(command, tools_.runtime_temp);
    process_ = std::make_unique<QProcess>();
    QProcess& process = *process_;
    tools_.prepare_yt_dlp_child(process, command.mid(1));
    process.setProcessEnvironment(download_command::environment(tools_, request_.destination));
    process.setProcessChannelMode(QProcess::MergedChannels);
    platform::ProcessTree::prepare(process);
    QString start_failure;
    const bool started = handle_->start_unless_cancelled([&](platform::ProcessTree& tree) {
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
    handle_->mark_started(process.processId());
    slot_->hold(handle_);
    if (!process.isReadable())
        throw EngineError("The downloader did not expose its progress output.");
}

void DownloadRun::read_output() {
    QProcess& process = *process_;
    const auto read_line_of = [this](const QString& raw) { read_line(raw); };
    LineSplitter splitter;
    for (;;) {
        const QByteArray chunk = process.readAll();
        if (!chunk.isEmpty()) {
            splitter.feed(chunk, read_line_of);
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        // A cancel asked the processes to end; those still there after the wait are killed.
        if (handle_->cancelled() && !killed_ &&
            std::chrono::steady_clock::now() >= handle_->cancelled_at() + CANCEL_STOP_WAIT) {
            killed_ = true;
            handle_->tree().stop(platform::StopRequest::Kill);
        }
        if (!taken_name_.isEmpty() && !killed_) {
            kill_now();
            continue;
        }
        if (handle_->stop_requested() && !stopped_) {
            stopped_ = true;
            stop_process(process);
            continue;
        }
        process.waitForReadyRead(250);
    }
    splitter.finish(read_line_of);
    process.waitForFinished(-1);
    handle_->mark_finished();
}

void DownloadRun::start_early_probe() {
    // yt-dlp prints the file marker once the file stands in its final place, and then still
    // takes a moment to exit; inspecting the file meanwhile takes ffprobe's start-up off the
    // wait. The result is used only when the download succeeds and names the same file.
    if (early_probe_.valid() || final_path_.isEmpty())
        return;
    try {
        early_path_ = final_path_;
        early_probe_ = std::async(std::launch::async, [tools = EngineTools(tools_), path = early_path_] {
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
            MediaInfo info = YtDlpController::_probe_media(tools, path);
            if (flush_done.valid())
                flush_done.wait_for(FLUSH_WAIT_LIMIT);
            return info;
        });
    } catch (const std::system_error&) {
        early_path_.clear(); // no thread to spare: the file is inspected after the exit
    }
}

std::optional<QString> DownloadRun::marker_fields(const QString& line, const QString& marker) const {
    const QString head = marker + token_ + QLatin1Char('|');
    if (!line.startsWith(head))
        return std::nullopt;
    return line.mid(head.size());
}

void DownloadRun::note_run_files(const QStringList& named) {
    QStringList names;
    for (const QString& path : named) {
        if (path.isEmpty() || named_before_.contains(path))
            continue;
        named_before_.insert(path);
        const QString inside =
            QDir::fromNativeSeparators(DownloadRun::marker_path_in_folder(path, request_.destination));
        if (!inside.isEmpty() &&
            QFileInfo(inside).absolutePath() == QDir::cleanPath(QDir(request_.destination).absolutePath()))
            names << QFileInfo(inside).fileName();
    }
    if (!names.isEmpty())
        handle_->add_run_names(names);
}

void DownloadRun::kill_now() {
    if (!killed_) {
        killed_ = true;
        handle_->tree().stop(platform::StopRequest::Kill);
    }
}

void DownloadRun::read_line(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty())
        return;
    if (const auto fields = marker_fields(line, PROGRESS_MARKER)) {
        if (read_progress(*fields))
            return;
    } else if (const auto fields = marker_fields(line, FILE_MARKER)) {
        read_file(*fields);
        return;
    } else if (const auto fields = marker_fields(line, FORMAT_MARKER)) {
        read_format(*fields);
        return;
    } else if (const auto fields = marker_fields(line, WROTE_MARKER)) {
        read_wrote(*fields);
        return;
    } else if (const auto fields = marker_fields(line, NAME_MARKER)) {
        read_name(*fields);
        return;
    }
    if (hint_.isEmpty() && line_may_explain_failure(line))
        hint_ = error_hint(line, runtime_found_);
    post(EngineEvent::log(line));
}

bool DownloadRun::read_progress(const QString& fields) {
    QString rest = fields;
    const auto partial_file = take_json_text(rest);
    const auto file = partial_file ? take_json_text(rest) : std::nullopt;
    const auto progress =
        file ? DownloadRun::parse_progress_line(PROGRESS_MARKER + rest) : std::optional<DownloadProgress>();
    if (!progress)
        return false;
    note_run_files({*partial_file, *file});
    post(EngineEvent::progress_update(*progress));
    return true;
}

void DownloadRun::read_file(const QString& fields) {
    const auto value = json_value_of(fields);
    const QString named = value ? known_text(*value).trimmed() : QString();
    if (named.isEmpty())
        return;
    // Only a file inside the download folder is this job's: anything else is neither
    // inspected, nor recorded, nor named as saved.
    const QString path = DownloadRun::marker_path_in_folder(named, request_.destination);
    if (path.isEmpty()) {
        post(EngineEvent::log(
            QStringLiteral("Ignored a file yt-dlp named outside the download folder: %1").arg(named)));
        return;
    }
    note_run_files({named});
    // A link that holds several videos saves several files: each is reported.
    if (!final_path_.isEmpty() && final_path_ != path && !earlier_paths_.contains(final_path_))
        earlier_paths_ << final_path_;
    final_path_ = path;
    start_early_probe();
}

void DownloadRun::read_format(const QString& fields) {
    const QJsonArray values = json_value_of(fields).value_or(QJsonValue()).toArray();
    const auto field = [&](int at) { return clean_display_text(known_text(values.at(at))); };
    const QJsonValue fps = values.at(2);
    post(EngineEvent::log(chosen_format_text(field(0), field(1),
                                             fps.isDouble() ? QString::number(fps.toDouble()) : field(2),
                                             field(3), field(4))));
}

void DownloadRun::read_wrote(const QString& fields) {
    const QJsonArray values = json_value_of(fields).value_or(QJsonValue()).toArray();
    QStringList written = known_texts(values.at(0));
    // Thumbnails are converted to JPEG beside themselves before they are embedded.
    for (const QString& thumbnail : known_texts(values.at(1))) {
        written << thumbnail;
        if (request_.choices.embed_thumbnail)
            written << without_extension(thumbnail) + QStringLiteral(".jpg");
    }
    note_run_files(written);
}

void DownloadRun::read_name(const QString& fields) {
    const QJsonArray values = json_value_of(fields).value_or(QJsonValue()).toArray();
    const QString name = known_text(values.at(0));
    if (name.isEmpty())
        return;
    // Printed before yt-dlp writes anything under that name: a name another job is
    // writing under stops this one, which then owns none of the files there.
    if (!OutputClaims::instance().claim(job_, name)) {
        if (taken_name_.isEmpty())
            taken_name_ = name;
        return;
    }
    // A file of that name is there already (the user's own, or one another download
    // saved): yt-dlp would take it for this link's download and run its
    // post-processing on it (metadata, thumbnail, subtitles, SponsorBlock). yt-dlp is
    // stopped here, before it has written anything, and the file stays as it is.
    for (const QString& finished : finished_names(name, request_)) {
        const QString path =
            QDir(request_.destination).absoluteFilePath(QDir::fromNativeSeparators(finished));
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            if (existing_name_.isEmpty())
                existing_name_ = path;
            kill_now();
            return;
        }
    }
    note_run_files(output_files(values, request_));
    // yt-dlp looks for the file only now: one another job saved since this one
    // started is not this run's either.
    const QHash<QString, FileStamp> now = stamps_in(request_.destination);
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!names_before_.contains(it.key()))
            stamps_before_.insert(it.key(), it.value());
    }
}

void DownloadRun::check_exit() {
    const QProcess& process = *process_;
    if (handle_->cancelled())
        throw JobCancelled{};
    if (!taken_name_.isEmpty())
        throw EngineError(
            QStringLiteral("Another download is saving \u201c%1\u201d in this folder right now, "
                           "so this one was stopped before it wrote anything. Start it "
                           "again once the other has finished.")
                .arg(QFileInfo(taken_name_).fileName())
                .toStdString());
    // Stopped at a name a file in the folder already has: nothing of this link was written.
    if (!existing_name_.isEmpty() && final_path_.isEmpty())
        throw JobSkipped{already_there_text(existing_name_)};
    const bool ended_well =
        (process.exitStatus() == QProcess::NormalExit &&
         (process.exitCode() == 0 ||
          (!final_path_.isEmpty() && (process.exitCode() == YT_DLP_MAX_DOWNLOADS_REACHED ||
                                      process.exitCode() == YT_DLP_RESTART_REQUESTED)))) ||
        // A link of several videos stopped at a later one's taken name: the earlier ones stand.
        !existing_name_.isEmpty();
    if (!ended_well)
        throw EngineError("yt-dlp stopped before the download finished.");
    if (!existing_name_.isEmpty())
        post(EngineEvent::log(already_there_text(existing_name_)));
}

EngineEvent DownloadRun::outcome() {
    // Ended well with nothing saved: the download archive lists the video, a filter of the
    // user's options left it out ... Only a file yt-dlp named is this run's: the folder is not
    // searched, as a file found there may be another download's.
    if (final_path_.isEmpty()) {
        throw JobSkipped{QStringLiteral("Not downloaded: yt-dlp ended without saving a file for this "
                                        "link. The log shows what it said.")};
    }
    if (!QFileInfo::exists(final_path_))
        throw EngineError(
            ("yt-dlp named a saved file that is not there: " + QFileInfo(final_path_).fileName())
                .toStdString());
    // A file that was there before the job, and that yt-dlp left as it was, is not this run's:
    // it may be another video of the same name.
    const auto stamp_before = stamps_before_.constFind(QFileInfo(final_path_).fileName());
    if (stamp_before != stamps_before_.constEnd() && stamp_of(final_path_) == *stamp_before) {
        throw JobSkipped{already_there_text(final_path_)};
    }
    // Whatever the server called it, only a video or audio file becomes a library entry; a
    // file this job brought in under another extension (a desktop launcher, a script) goes.
    if (!final_path_.isEmpty() && !has_media_extension(final_path_)) {
        const QString name = QFileInfo(final_path_).fileName();
        if (!names_before_.contains(name) &&
            QDir::cleanPath(QFileInfo(final_path_).absolutePath()) ==
                QDir(request_.destination).absolutePath() &&
            OutputClaims::instance().owns(job_, final_path_))
            QFile::remove(final_path_);
        throw EngineError(("The download is not a video or audio file: " + name).toStdString());
    }
    MediaInfo info;
    if (!final_path_.isEmpty())
        info = early_probe_.valid() && early_path_ == final_path_
                   ? early_probe_.get()
                   : YtDlpController::_probe_media(tools_, final_path_);
    // ffprobe read the file and found nothing in it (a part that starts after the video ends).
    if (info.streams == 0) {
        final_rejected_ = true;
        throw EngineError(
            ("The saved file holds no video or audio: " + QFileInfo(final_path_).fileName()).toStdString());
    }
    QList<SavedMedia> other_files;
    for (const QString& path : std::as_const(earlier_paths_)) {
        if (path == final_path_ || !QFileInfo::exists(path))
            continue;
        MediaInfo other_info;
        try {
            other_info = YtDlpController::_probe_media(tools_, path);
        } catch (const std::exception&) {
            // described by its name alone
        }
        other_files << SavedMedia{path, other_info};
    }
    // Subtitles lie beside the file (under its name, with the language before ".srt").
    QStringList subtitles;
    for (const QString& path :
         DownloadRun::job_leftovers(request_.destination, names_before_, handle_->run_names())) {
        if (path.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive))
            subtitles << QFileInfo(path).fileName();
    }
    if (!subtitles.isEmpty())
        post(EngineEvent::log(
            QStringLiteral("Saved subtitles beside the file: %1").arg(subtitles.join(QStringLiteral(", ")))));
    // What the job saved stays, whatever another job that started earlier cleans up later.
    for (const QString& path : owned_leftovers(*handle_) + earlier_paths_ + QStringList{final_path_})
        OutputClaims::instance().note_saved(path);
    return EngineEvent::complete(final_path_, info, other_files);
}

void DownloadRun::clean_up() {
    // The slot lets go of this job's process before the job's last event goes out, so whoever
    // handles that event finds the slot already updated.
    handle_->mark_finished();
    if (!handle_->end_unless_cancelled()) {
        // Cancelled at any point: whatever failed or finished meanwhile, the job ends quietly.
        end_cancelled_job(*handle_);
        OutputClaims::instance().release(job_);
        slot_->release(handle_);
        return;
    }
    if (final_event_.kind() == EventKind::Error)
        remove_failed_partials();
    OutputClaims::instance().release(job_);
    slot_->release(handle_);
    post(std::move(final_event_));
}

void DownloadRun::remove_failed_partials() {
    // A job that failed (a full folder, a broken connection) leaves no partial files either:
    // they go as a cancelled job's do, and the log says which.
    // Files yt-dlp finished before the failure (a link with several videos) are not partial;
    // a finished file that holds nothing goes with the rest.
    QSet<QString> finished_files;
    for (const QString& path : earlier_paths_ + (final_rejected_ ? QStringList{} : QStringList{final_path_}))
        finished_files.insert(QFileInfo(path).fileName());
    QStringList removed;
    for (const QString& path : owned_leftovers(*handle_)) {
        if (!finished_files.contains(QFileInfo(path).fileName()) && QFile::remove(path))
            removed << QFileInfo(path).fileName();
    }
    if (!removed.isEmpty())
        post(EngineEvent::log(QStringLiteral("Removed the failed download's partial files: %1")
                                  .arg(removed.join(QStringLiteral(", ")))));
    // A link with several videos may have finished some before the failure: those stay, and
    // the log names them, as the library does not.
    QStringList finished;
    for (const QString& path : earlier_paths_ + QStringList{final_path_}) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            finished << QDir::toNativeSeparators(path);
    }
    if (!finished.isEmpty())
        post(EngineEvent::log(QStringLiteral("Saved before the download failed, and not in the library: %1")
                                  .arg(finished.join(QStringLiteral(", ")))));
}

} // namespace vexlo
