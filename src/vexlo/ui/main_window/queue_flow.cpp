#include "vexlo/core/constants.h"
#include "vexlo/core/store/background_writer.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/queue_window/queue_window.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>

namespace vexlo {

namespace {

// yt-dlp's own reason for a failed job: the last "ERROR:" line the log shows since the job's
// "Starting ..." line; empty when there is none.
QString job_error_line(const QPlainTextEdit& log) {
    int looked = 0;
    for (QTextBlock block = log.document()->lastBlock(); block.isValid() && looked < 400;
         block = block.previous(), ++looked) {
        const QString text = block.text();
        if (text.startsWith(QLatin1String("ERROR:")))
            return text.trimmed();
        if (text.startsWith(QLatin1String("Starting ")))
            break;
    }
    return QString();
}

} // namespace

void VexloApp::_load_queue() {
    queue_file_.status_text = QStringLiteral("The download queue was not saved.");
    queue_file_.box_text = QStringLiteral("The download queue could not be saved. Its items stay in this "
                                          "window and are saved with the next change.\n\n%1");
    // Told on the writer's thread; the window hears of it in its own.
    queue_writer_ = std::make_unique<BackgroundWriter>([this](const QString&, const QString& failure) {
        QMetaObject::invokeMethod(
            this, [this, failure] { _queue_written(failure); }, Qt::QueuedConnection);
    });
    download_queue =
        std::make_unique<DownloadQueue>(QDir(storage->data_root).filePath(QStringLiteral("queue.json")));
    download_queue->on_kept_aside = [this](const QString& kept) {
        const QString text = QStringLiteral("An unreadable queue file was kept aside as %1")
                                 .arg(QDir::toNativeSeparators(kept));
        QTimer::singleShot(0, this, [this, text] { vars.status_var->set(text); });
    };
    try {
        download_queue->load();
    } catch (const StorageError&) {
        // A torn file that cannot be moved stays where it is; the queue starts empty and the
        // first save tries again to replace it.
    }
}

bool VexloApp::persist_queue() {
    queue_save_pending_ = false;
    queue_writer_->flush();
    return _persist(queue_file_, [&] { download_queue->save(); });
}

void VexloApp::_save_queue_soon() {
    // Several changes in one pass of the event loop (a download's end starts the next item) make
    // one save. The window only turns the queue into text; the writer thread waits for the disk,
    // which is slow while a download is writing to it too.
    if (queue_save_pending_)
        return;
    queue_save_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!queue_save_pending_)
            return;
        queue_save_pending_ = false;
        queue_writer_->write(download_queue->path(), queue_to_json(download_queue->items()));
    });
}

void VexloApp::_queue_written(const QString& failure) {
    if (failure.isEmpty())
        queue_file_.warned = false;
    else
        _persist_failed(queue_file_, failure);
}

QueueItem VexloApp::_queue_item_from_box(const QString& url) const {
    QueueItem item;
    item.url = url;
    const QString folder = vars.destination_var->get().trimmed();
    item.destination = folder.isEmpty() ? default_download_path(app_root) : folder;
    item.file_mode = vars.format_var->get();
    item.resolution = vars.resolution_var->get();
    item.speed_label = vars.speed_var->get();
    if (preview_metadata.url == url && !preview_metadata.is_playlist()) {
        item.title = preview_metadata.title;
        item.known_video_id = preview_metadata.video_id;
    }
    return item;
}

DownloadRequest VexloApp::_request_for(const QueueItem& item) {
    DownloadRequest request;
    request.url = item.url;
    request.destination = item.destination;
    request.file_mode = item.file_mode;
    request.resolution = item.resolution;
    request.speed_limit = speed_rate_for(item.speed_label);
    request.known_video_id = item.known_video_id;
    return request;
}

void VexloApp::add_to_queue() {
    const QString url = vars.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    const QueueItem item = _queue_item_from_box(url);
    if (preview_metadata.url == url && preview_metadata.is_playlist()) {
        _expand_playlist(url, item);
        return;
    }
    download_queue->add(item);
    _save_queue_soon();
    emit queue_changed();
    append_log(QStringLiteral("Added to the download queue: %1").arg(url));
    vars.status_var->set(QStringLiteral("Added to the download queue."));
    _start_next_queued();
}

void VexloApp::_expand_playlist(const QString& url, const QueueItem& choices) {
    pending_playlists_.insert(url, choices);
    vars.status_var->set(QStringLiteral("Listing the playlist's videos..."));
    append_log(QStringLiteral("Listing the videos of the playlist %1").arg(url));
    controller->list_playlist_async(url);
}

void VexloApp::_handle_playlist(const EngineEvent& event) {
    const auto pending = pending_playlists_.constFind(event.playlist_url());
    if (pending == pending_playlists_.constEnd())
        return;
    const QueueItem choices = *pending;
    pending_playlists_.erase(pending);
    // A very long listing (a channel's every upload) goes into the queue only when the user says so.
    constexpr qsizetype kAskAbove = 1000;
    const qsizetype count = event.entries().size();
    if (count > kAskAbove &&
        !dialogs().ask_yes_no(
            this, APP_NAME,
            QStringLiteral("This playlist lists %1 videos. Add all of them to the download queue?")
                .arg(count))) {
        const QString text =
            QStringLiteral("The playlist's %1 videos were not added to the download queue.").arg(count);
        append_log(text);
        vars.status_var->set(text);
        return;
    }
    QList<QueueItem> items;
    items.reserve(event.entries().size());
    for (const PlaylistEntry& entry : event.entries()) {
        QueueItem item = choices;
        item.url = entry.url;
        item.title = entry.title;
        // The entry's id is the playlist's name for it: the video's own page may give another.
        item.known_video_id.clear();
        items << item;
    }
    download_queue->add(items);
    _save_queue_soon();
    emit queue_changed();
    const QString text =
        QStringLiteral("Added %1 videos from the playlist to the download queue.").arg(items.size());
    append_log(text);
    vars.status_var->set(text);
    _start_next_queued();
}

void VexloApp::_start_next_queued() {
    if (download_in_progress() || active_job || closing_)
        return;
    const int row = download_queue->next_waiting();
    if (row < 0)
        return;
    QueueItem& item = *download_queue->find(download_queue->items().at(row).id);
    item.state = QueueState::Downloading;
    item.percent = 0.0;
    item.error.clear();
    queue_running_item = item.id;
    const DownloadRequest request = _request_for(item);
    _save_queue_soon();
    emit queue_item_changed(row);
    _run_download(request);
}

void VexloApp::_queue_download_ended(QueueState state, const QString& error) {
    if (const quint64 id = std::exchange(queue_running_item, 0)) {
        if (QueueItem* item = download_queue->find(id)) {
            item->state = state;
            item->error = error;
            // The job's message is general ("yt-dlp stopped ..."): yt-dlp's reason comes first.
            if (state == QueueState::Failed) {
                const QString reason = job_error_line(*ui.log_text);
                if (!reason.isEmpty() && !error.startsWith(reason))
                    item->error = reason + QLatin1Char('\n') + error;
            }
            if (state == QueueState::Done)
                item->percent = 100.0;
            _save_queue_soon();
            emit queue_item_changed(download_queue->index_of(id));
        }
    }
    _start_next_queued();
}

void VexloApp::_queue_note_metadata(const PreviewMetadata& meta) {
    if (!queue_running_item || meta.is_playlist())
        return;
    QueueItem* item = download_queue->find(queue_running_item);
    // A title from the playlist's listing stays.
    if (!item || item->url != meta.url || meta.title.isEmpty() || !item->title.isEmpty())
        return;
    item->title = meta.title;
    _save_queue_soon();
    emit queue_item_changed(download_queue->index_of(item->id));
}

void VexloApp::_queue_note_progress(const EngineEvent& event) {
    if (!queue_running_item || !active_job || event.job() != active_job->id())
        return;
    QueueItem* item = download_queue->find(queue_running_item);
    if (!item || item->percent == event.progress().progress)
        return;
    item->percent = event.progress().progress;
    emit queue_item_changed(download_queue->index_of(item->id));
}

void VexloApp::queue_remove(quint64 id) {
    if (id == 0) {
        vars.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    if (!download_queue->remove(id)) {
        vars.status_var->set(QStringLiteral("A running download cannot be removed; cancel it first."));
        return;
    }
    _save_queue_soon();
    emit queue_changed();
    vars.status_var->set(QStringLiteral("Removed from the download queue."));
}

void VexloApp::queue_retry(quint64 id) {
    if (id == 0) {
        vars.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    if (download_queue->retry(id)) {
        _save_queue_soon();
        emit queue_item_changed(download_queue->index_of(id));
        vars.status_var->set(QStringLiteral("The download waits in the queue again."));
    }
    // A waiting item (one left from the last session, say) starts when nothing runs.
    _start_next_queued();
}

void VexloApp::queue_move(quint64 id, int delta) {
    if (id == 0) {
        vars.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    if (!download_queue->move(id, delta))
        return;
    _save_queue_soon();
    emit queue_changed();
}

void VexloApp::queue_clear_finished() {
    const int removed = download_queue->clear_finished();
    if (removed > 0) {
        _save_queue_soon();
        emit queue_changed();
    }
    vars.status_var->set(QStringLiteral("Cleared %1 finished downloads from the queue.").arg(removed));
}

void VexloApp::open_queue_window() {
    if (auto* open = qobject_cast<QueueWindow*>(queue_window.data())) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* window = new QueueWindow(*this);
    queue_window = window;
    connect(this, &VexloApp::queue_changed, window, &QueueWindow::reload);
    connect(this, &VexloApp::queue_item_changed, window, &QueueWindow::item_changed);
    _watch_exposure(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->table()->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
