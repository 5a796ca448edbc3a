#include "vexlo/core/engine/controller.h"

#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/constants.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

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
const QString NAME_TEMPLATE = QStringLiteral("%(title).180B [%(id)s].%(ext)s");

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

} // namespace

void YtDlpController::start_download_async(const DownloadRequest& request) {
    EngineTools tools = *this;
    start_worker(
        [tools = std::move(tools), slot = _process, request]() { _start_download(tools, slot, request); });
}

QStringList YtDlpController::_build_download_command(const EngineTools& tools,
                                                     const DownloadRequest& request) {
    // A "%" in the folder's name would be read by yt-dlp as a template field; doubled, it stays literal.
    QString folder = QDir::toNativeSeparators(request.destination);
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QStringList command{tools.yt_dlp, QStringLiteral("--no-playlist"), QStringLiteral("--windows-filenames"),
                        QStringLiteral("--newline"),
                        // --print below makes yt-dlp quiet; this brings the progress lines back.
                        QStringLiteral("--progress"), QStringLiteral("--ffmpeg-location"),
                        QDir::toNativeSeparators(tools.engine_dir), QStringLiteral("--progress-template"),
                        PROGRESS_TEMPLATE, QStringLiteral("--print"), FILE_TEMPLATE, QStringLiteral("-o"),
                        folder + QDir::separator() + NAME_TEMPLATE};
    if (!request.speed_limit.isEmpty())
        command << QStringLiteral("--limit-rate") << request.speed_limit;
    if (request.file_mode == FORMAT_MP3_AUDIO)
        command << QStringLiteral("-x") << QStringLiteral("--audio-format") << QStringLiteral("mp3")
                << QStringLiteral("--audio-quality") << QStringLiteral("0");
    else
        command << QStringLiteral("-f") << _video_selector(request.resolution);
    command << QStringLiteral("--") << request.url;
    return command;
}

QString YtDlpController::_video_selector(const QString& resolution) {
    if (resolution == QLatin1String("Best available"))
        return QStringLiteral("bv*[ext=mp4]+ba[ext=m4a]/bv*+ba/b");
    const QString h = resolution.toLower().remove(QLatin1Char('p'));
    return QStringLiteral("bv*[height<=%1][ext=mp4]+ba[ext=m4a]/bv*[height<=%1]+ba/b[height<=%1]/best")
        .arg(h);
}

double YtDlpController::sanitize_percent(const QString& text) {
    static const QRegularExpression number(QStringLiteral("\\d+(?:\\.\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    return std::clamp(match.captured(0).toDouble(), 0.0, 100.0);
}

std::optional<DownloadProgress> YtDlpController::_parse_progress_line(const QString& line) {
    if (!line.startsWith(PROGRESS_MARKER))
        return std::nullopt;
    // Marker and five fields; any further "|" belongs to the last field, the speed.
    QStringList pieces = line.split(QLatin1Char('|'));
    if (pieces.size() < 6)
        return std::nullopt;
    DownloadProgress progress;
    progress.progress = sanitize_percent(pieces[1]);
    progress.downloaded = field_or_dashes(pieces[2]);
    progress.total = field_or_dashes(pieces[3]);
    progress.eta = field_or_dashes(pieces[4]);
    progress.speed = field_or_dashes(pieces.mid(5).join(QLatin1Char('|')));
    return progress;
}

QString YtDlpController::_guess_download_path(const QString& destination, const QString& file_mode,
                                              const QString& known_video_id) {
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
        entries.push_back(
            {it->path(), QString::fromStdU16String(it->path().filename().u16string()), modified});
    }
    // The most recently modified matching entry; on equal times the first listed.
    const auto newest = [&](auto&& matches) -> QString {
        const Entry* best = nullptr;
        for (const Entry& entry : entries) {
            if (matches(entry.name) && (!best || entry.modified > best->modified))
                best = &entry;
        }
        return best ? QString::fromStdU16String(best->path.u16string()) : QString();
    };
    if (!known_video_id.isEmpty()) {
        const QString tag = QLatin1Char('[') + known_video_id + QLatin1Char(']');
        const QString found =
            newest([&](const QString& name) { return name.contains(tag, Qt::CaseInsensitive); });
        if (!found.isEmpty())
            return found;
    }
    const QString suffix =
        file_mode == FORMAT_MP3_AUDIO ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
    return newest([&](const QString& name) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

void YtDlpController::_start_download(const EngineTools& tools, const std::shared_ptr<DownloadSlot>& slot,
                                      const DownloadRequest& request) {
    const auto handle = std::make_shared<DownloadHandle>();
    EngineEvent final_event;
    try {
        tools.ensure_tools();
        const QString folder_failure = create_folder(request.destination);
        if (!folder_failure.isEmpty())
            throw EngineError(("Cannot create the folder " + request.destination + ": " + folder_failure).toStdString());

        const QStringList command = _build_download_command(tools, request);
        QProcess process;
        tools.prepare_engine_child(process, command.first(), command.mid(1));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(-1))
            throw EngineError(process.errorString().toStdString());
        handle->mark_started(process.processId());
        slot->hold(handle);
        if (!process.isReadable())
            throw EngineError("The downloader did not expose its progress output.");

        QString final_path;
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
                tools.event_queue->post(EngineEvent::progress_update(*progress));
            } else if (line.startsWith(FILE_MARKER)) {
                final_path = line.mid(FILE_MARKER.size()).trimmed();
                start_early_probe();
            } else {
                tools.event_queue->post(EngineEvent::log(line));
            }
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
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw EngineError("yt-dlp stopped before the download finished.");

        if (final_path.isEmpty())
            final_path = _guess_download_path(request.destination, request.file_mode, request.known_video_id);
        MediaInfo info;
        if (!final_path.isEmpty())
            info = early_probe.valid() && early_path == final_path ? early_probe.get() : _probe_media(tools, final_path);
        final_event = EngineEvent::complete(final_path, info);
    } catch (const std::exception& e) {
        final_event = EngineEvent::error(QString::fromUtf8(e.what()), ErrorSource::Download);
    } catch (...) {
        final_event = EngineEvent::error(UNEXPECTED_ERROR, ErrorSource::Download);
    }
    // The slot lets go of this job's process before the job's last event goes out, so whoever
    // handles that event finds the slot already updated.
    handle->mark_finished();
    slot->release(handle);
    tools.event_queue->post(std::move(final_event));
}

} // namespace vexlo
