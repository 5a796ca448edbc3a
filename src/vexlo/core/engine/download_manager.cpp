#include "vexlo/core/engine/download_manager.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/library_entry.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/background_writer.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

QString saved_at_now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

DownloadManager::DownloadManager(YtDlpController& controller, Library& library, const AppStorage& storage,
                                 QObject* parent)
    : QObject(parent), controller_(controller), library_(library), storage_(storage),
      queue_(QDir(storage.data_root).filePath(QStringLiteral("queue.json"))) {
    // Told on the writer's thread; heard on this object's.
    writer_ = std::make_unique<BackgroundWriter>([this](const QString&, const QString& failure) {
        QMetaObject::invokeMethod(
            this, [this, failure] { emit queue_written(failure); }, Qt::QueuedConnection);
    });
    queue_.on_kept_aside = [this](const QString& kept) { emit queue_kept_aside(kept); };
}

DownloadManager::~DownloadManager() {
    // Writes what is still waiting; what it tells from now on reaches no one.
    writer_.reset();
}

DownloadRequest DownloadManager::request_for(const QueueItem& choices) {
    DownloadRequest request;
    request.url = choices.url;
    request.destination = choices.destination;
    request.file_mode = choices.file_mode;
    request.resolution = known_resolution(choices.resolution);
    request.speed_limit = speed_rate_for(choices.speed_label);
    request.known_video_id = choices.known_video_id;
    request.choices = choices.choices;
    request.part = choices.part;
    request.pick = choices.pick;
    return request;
}

void DownloadManager::set_downloads_at_once(int count) {
    at_once_ = std::clamp(count, MIN_AT_ONCE, MAX_AT_ONCE);
    start_waiting();
}

int DownloadManager::index_of_job(quint64 job_id) const {
    for (qsizetype i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i].id == job_id)
            return static_cast<int>(i);
    }
    return -1;
}

const DownloadManager::Job* DownloadManager::job(quint64 job_id) const {
    const int at = index_of_job(job_id);
    return at < 0 ? nullptr : &jobs_[at];
}

const DownloadManager::Job* DownloadManager::job_for_item(quint64 item_id) const {
    if (item_id == 0)
        return nullptr;
    for (const Job& job : jobs_) {
        if (job.item_id == item_id)
            return &job;
    }
    return nullptr;
}

const DownloadManager::Job& DownloadManager::start(const DownloadRequest& request, quint64 item_id,
                                                   const PreviewMetadata& preview) {
    if (!preview.is_playlist() && !preview.is_empty())
        preview_ = preview;
    if (preview_.url != request.url) {
        const quint64 ticket = controller_.fetch_metadata_async(request.url);
        if (item_id != 0)
            queue_details_.insert(ticket);
    }
    return track(request, controller_.start_download_async(request), item_id);
}

const DownloadManager::Job& DownloadManager::track(const DownloadRequest& request,
                                                   std::shared_ptr<DownloadHandle> handle, quint64 item_id) {
    last_request_ = request;
    Job job;
    job.id = handle->id();
    job.item_id = item_id;
    job.request = request;
    job.handle = std::move(handle);
    job.started.start();
    job.last_record.start();
    // Details the preview already holds belong to the job (a later preview may show another link).
    if (preview_.url == request.url)
        job.preview = preview_;
    jobs_.append(std::move(job));
    emit job_started(jobs_.constLast());
    emit slots_changed();
    return jobs_.constLast();
}

void DownloadManager::untrack(quint64 job_id) {
    const int at = index_of_job(job_id);
    if (at < 0)
        return;
    jobs_.removeAt(at);
    emit slots_changed();
}

bool DownloadManager::hears(const EngineEvent& event) {
    const quint64 job_id = event.job();
    if (job_id != 0 && cancelled_.contains(job_id))
        return false;
    const int at = index_of_job(job_id);
    if (at >= 0) {
        jobs_[at].last_record.start();
        jobs_[at].silence_told = false;
    }
    return true;
}

void DownloadManager::tell_silent_jobs() {
    for (Job& job : jobs_) {
        if (job.silence_told || job.last_record.elapsed() < silence_interval_ms_)
            continue;
        job.silence_told = true;
        emit job_silent(job);
    }
}

bool DownloadManager::writes_like_a_running_job(const QString& url, const QString& destination) const {
    const auto folder = [](const QString& path) {
        return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    };
    const QString wanted = folder(destination);
    for (const Job& job : jobs_) {
        if (job.request.url == url &&
            QString::compare(folder(job.request.destination), wanted, platform::file_name_case()) == 0)
            return true;
    }
    return false;
}

void DownloadManager::start_waiting() {
    while (const quint64 id = take_next_waiting())
        start(request_for(*queue_.find(id)), id);
}

quint64 DownloadManager::take_next_waiting() {
    if (stopped_ || !slot_free())
        return 0;
    // A link that runs into the same folder would write the same files: its item waits for the
    // running job to end, and a later item goes first.
    const int row = queue_.next_waiting(
        [this](const QueueItem& item) { return !writes_like_a_running_job(item.url, item.destination); });
    if (row < 0)
        return 0;
    QueueItem& item = *queue_.find(queue_.items().at(row).id);
    item.state = QueueState::Downloading;
    item.percent = 0.0;
    item.error.clear();
    save_queue_soon();
    emit queue_item_changed(row);
    return item.id;
}

bool DownloadManager::take(const EngineEvent& event) {
    switch (event.kind()) {
    case EventKind::Progress: {
        const int at = index_of_job(event.job());
        QueueItem* item = at >= 0 && jobs_[at].item_id ? queue_.find(jobs_[at].item_id) : nullptr;
        if (item && item->percent != event.progress().progress) {
            item->percent = event.progress().progress;
            emit queue_item_changed(queue_.index_of(item->id));
        }
        emit job_progress(event.job(), event.progress());
        return false;
    }
    case EventKind::Log:
        note_log(event);
        return false;
    case EventKind::Metadata:
        // A queue item's details belong to its job; the preview's are the program's preview too.
        if (queue_details_.remove(event.request()))
            give_details_to_jobs(event.payload());
        else
            note_metadata(event.payload());
        return false;
    case EventKind::Playlist:
        take_playlist(event);
        return false;
    case EventKind::Error:
        if (event.error_source() == ErrorSource::Details) {
            queue_details_.remove(event.request());
            return false; // a fetch of details failed: its job goes on
        }
        break;
    case EventKind::Complete:
    case EventKind::Skipped:
        break;
    case EventKind::ThumbnailReady:
    case EventKind::Other:
        return false;
    }
    const int at = index_of_job(event.job());
    const bool newest = at >= 0 && at == jobs_.size() - 1;
    const std::optional<Job> job = finish(event);
    if (!job)
        return false;
    emit slots_changed();
    if (event.kind() == EventKind::Complete) {
        // Every file the job saved becomes an entry; the one it names last is the download's own.
        for (const SavedMedia& other : event.other_files())
            library_.add(library_entry_for(job->request.url, other.path, other.media_info, PreviewMetadata{},
                                           QString(), saved_at_now()));
        const DownloadRecord entry = event.file_path().isEmpty()
                                         ? DownloadRecord{}
                                         : add_entry(event.file_path(), event.media_info(), &*job);
        emit job_finished(*job, entry, newest);
    } else if (event.kind() == EventKind::Skipped) {
        emit job_skipped(*job, event.message(), newest);
    } else {
        Failure failure;
        failure.message = event.message().isEmpty() ? UNEXPECTED_ERROR : event.message();
        failure.hint = event.hint();
        // yt-dlp's own reason says most in one line; the program's message otherwise.
        QString reason = job->error_line;
        reason.remove(QRegularExpression(QStringLiteral("^ERROR:\\s*")));
        for (const QString& candidate : {reason, failure.hint, failure.message}) {
            if (!candidate.isEmpty()) {
                failure.reason = candidate.section(QLatin1Char('\n'), 0, 0);
                break;
            }
        }
        emit job_failed(*job, failure, newest);
    }
    // The queue goes on before anything waits for the user.
    start_waiting();
    return true;
}

void DownloadManager::note_log(const EngineEvent& event) {
    const int at = index_of_job(event.job());
    if (at >= 0 && event.message().startsWith(QLatin1String("ERROR:")))
        jobs_[at].error_line = event.message().trimmed();
}

void DownloadManager::note_metadata(const PreviewMetadata& meta) {
    if (meta.is_playlist())
        return;
    preview_ = meta;
    give_details_to_jobs(meta);
}

void DownloadManager::give_details_to_jobs(const PreviewMetadata& meta) {
    if (meta.is_playlist())
        return;
    for (Job& job : jobs_) {
        if (job.request.url != meta.url)
            continue;
        job.preview = meta;
        QueueItem* item = job.item_id ? queue_.find(job.item_id) : nullptr;
        // A title from the playlist's listing stays.
        if (!item || meta.title.isEmpty() || !item->title.isEmpty())
            continue;
        item->title = meta.title;
        save_queue_soon();
        emit queue_item_changed(queue_.index_of(item->id));
    }
}

std::optional<DownloadManager::Job> DownloadManager::finish(const EngineEvent& event) {
    const int at = index_of_job(event.job());
    if (at < 0)
        return std::nullopt;
    Job job = jobs_.takeAt(at);
    if (event.kind() == EventKind::Complete) {
        end_item(job.item_id, QueueState::Done);
    } else if (event.kind() == EventKind::Skipped) {
        end_item(job.item_id, QueueState::Skipped, event.message());
    } else {
        // The job's message is general ("yt-dlp stopped ..."): yt-dlp's reason comes first.
        QString error = event.message().isEmpty() ? UNEXPECTED_ERROR : event.message();
        if (!job.error_line.isEmpty() && !error.startsWith(job.error_line))
            error = job.error_line + QLatin1Char('\n') + error;
        end_item(job.item_id, QueueState::Failed, error);
    }
    return job;
}

std::optional<DownloadHandle::CancelOutcome> DownloadManager::cancel(quint64 job_id) {
    const int at = index_of_job(job_id);
    if (at < 0)
        return std::nullopt;
    const std::shared_ptr<DownloadHandle> handle = jobs_[at].handle;
    const DownloadHandle::CancelOutcome outcome = YtDlpController::cancel_download(handle);
    // A job that had already posted its last record is not cancelled; that record stands.
    if (!handle->cancelled())
        return std::nullopt;
    cancelled_.insert(job_id);
    const int now_at = index_of_job(job_id);
    const bool newest = now_at == jobs_.size() - 1;
    const Job job = jobs_.takeAt(now_at);
    end_item(job.item_id, QueueState::Cancelled);
    emit slots_changed();
    emit job_cancelled(job, outcome, newest);
    start_waiting();
    return outcome;
}

void DownloadManager::cancel_all() {
    stop_starting();
    // Every job is asked to end first, so their clean-ups run side by side; then each is waited for.
    QList<Job> cancelled;
    for (qsizetype i = jobs_.size() - 1; i >= 0; --i) {
        if (jobs_[i].handle->cancel()) {
            cancelled_.insert(jobs_[i].id);
            cancelled.prepend(jobs_.takeAt(i));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(8000);
    for (const Job& job : cancelled) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        job.handle->wait_for_cancel(std::max(left, std::chrono::milliseconds(0)));
    }
    // Their items stay as they were: a queue read again at the next start has them wait again.
}

void DownloadManager::item_changed(quint64 item_id) {
    const int row = queue_.index_of(item_id);
    if (row >= 0) {
        save_queue_soon();
        emit queue_item_changed(row);
    }
}

void DownloadManager::end_item(quint64 item_id, QueueState state, const QString& error) {
    QueueItem* item = item_id ? queue_.find(item_id) : nullptr;
    if (!item)
        return;
    item->state = state;
    item->error = error;
    if (state == QueueState::Done)
        item->percent = 100.0;
    item_changed(item_id);
}

void DownloadManager::load_queue() {
    try {
        queue_.load();
    } catch (const StorageError&) {
        // A torn file that cannot be moved stays where it is; the queue starts empty and the
        // first save tries again to replace it.
    }
}

QList<quint64> DownloadManager::add(const QList<QueueItem>& items) {
    const QList<quint64> ids = queue_.add(items);
    save_queue_soon();
    emit queue_changed();
    start_waiting();
    return ids;
}

bool DownloadManager::remove(quint64 item_id) {
    if (!queue_.remove(item_id))
        return false;
    save_queue_soon();
    emit queue_changed();
    return true;
}

bool DownloadManager::retry(quint64 item_id) {
    const bool again = queue_.retry(item_id);
    if (again)
        item_changed(item_id);
    // A waiting item (one left from the last session, say) starts when a slot is free.
    start_waiting();
    return again;
}

bool DownloadManager::move(quint64 item_id, int delta) {
    if (!queue_.move(item_id, delta))
        return false;
    save_queue_soon();
    emit queue_changed();
    return true;
}

int DownloadManager::clear_finished() {
    const int removed = queue_.clear_finished();
    if (removed > 0) {
        save_queue_soon();
        emit queue_changed();
    }
    return removed;
}

bool DownloadManager::cancel_item(quint64 item_id, std::optional<DownloadHandle::CancelOutcome>* outcome) {
    if (const Job* running = job_for_item(item_id)) {
        const std::optional<DownloadHandle::CancelOutcome> result = cancel(running->id);
        if (outcome)
            *outcome = result;
        return result.has_value();
    }
    QueueItem* item = queue_.find(item_id);
    if (!item || item->state != QueueState::Waiting)
        return false;
    end_item(item_id, QueueState::Cancelled);
    start_waiting();
    return true;
}

void DownloadManager::add_playlist(const QString& url, const QueueItem& choices) {
    pending_playlists_.insert(url, choices);
    emit notice(QStringLiteral("Listing the videos of the playlist %1").arg(url),
                QStringLiteral("Listing the playlist's videos..."));
    controller_.list_playlist_async(url);
}

void DownloadManager::take_playlist(const EngineEvent& event) {
    const auto pending = pending_playlists_.constFind(event.playlist_url());
    if (pending == pending_playlists_.constEnd())
        return;
    const QueueItem choices = *pending;
    pending_playlists_.erase(pending);
    // A very long listing (a channel's every upload) goes into the queue only when the user says so.
    const qsizetype count = event.entries().size();
    const auto ask = [this](const QString& question) { return ask_playlist_ && ask_playlist_(question); };
    if (count > PLAYLIST_ASK_ABOVE &&
        !ask(QStringLiteral("This playlist lists %1 videos. Add all of them to the download queue?")
                 .arg(count))) {
        const QString text =
            QStringLiteral("The playlist's %1 videos were not added to the download queue.").arg(count);
        emit notice(text, text);
        return;
    }
    QList<QueueItem> items;
    items.reserve(count);
    for (const PlaylistEntry& entry : event.entries()) {
        QueueItem item = choices;
        item.url = entry.url;
        item.title = entry.title;
        // The entry's id is the playlist's name for it: the video's own page may give another.
        item.known_video_id.clear();
        items << item;
    }
    const QString text =
        QStringLiteral("Added %1 videos from the playlist to the download queue.").arg(items.size());
    // Told before the first of them starts, as the queue's own texts are.
    queue_.add(items);
    save_queue_soon();
    emit queue_changed();
    emit notice(text, text);
    start_waiting();
}

void DownloadManager::add_saved_file(const QString& path, const MediaInfo& info) {
    Job job;
    if (last_request_)
        job.request = *last_request_;
    const DownloadRecord entry = path.isEmpty() ? DownloadRecord{} : add_entry(path, info, nullptr);
    emit job_finished(job, entry, true);
}

DownloadRecord DownloadManager::add_entry(const QString& path, const MediaInfo& info, const Job* job) {
    const QString link = job ? job->request.url : last_request_ ? last_request_->url : QString();
    // The link's details: the job's own, else the last preview's when it was of the same link.
    const PreviewMetadata preview = job && !job->preview.is_empty() ? job->preview
                                    : preview_.url == link          ? preview_
                                                                    : PreviewMetadata{};
    QString title;
    if (job && job->item_id != 0) {
        if (const QueueItem* item = queue_.find(job->item_id))
            title = item->title;
    }
    if (title.isEmpty())
        title = preview.title;
    // A part of a video says in its title which part it holds.
    const VideoPart part = job ? job->request.part : VideoPart{};
    if (part.is_set() && !title.isEmpty())
        title += part.title_suffix();
    const DownloadRecord entry = library_entry_for(link, path, info, preview, title, saved_at_now());
    library_.add(entry);
    // A queue item's picture goes to the library only: the window's preview shows another link.
    if (!entry.thumbnail_url.isEmpty() && !entry.video_id.isEmpty())
        controller_.fetch_thumbnail_async(
            entry.thumbnail_url, storage_.cached_thumbnail_path(entry.video_id),
            job && job->item_id != 0 ? entry_thumbnail_record() : event_kind_text(EventKind::ThumbnailReady));
    return entry;
}

void DownloadManager::save_queue_soon() {
    // Several changes in one pass of the event loop (a download's end starts the next item) make
    // one save. This thread only turns the queue into text; the writer thread waits for the disk,
    // which is slow while a download is writing to it too.
    if (save_pending_)
        return;
    save_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!save_pending_)
            return;
        save_pending_ = false;
        writer_->write(queue_.path(), queue_to_json(queue_.items()));
    });
}

void DownloadManager::save_queue_now() {
    save_pending_ = false;
    writer_->flush();
    queue_.save();
}

void DownloadManager::flush_queue() {
    writer_->flush();
}

} // namespace vexlo
