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

void VexloApp::_load_queue() {
    queue_file_.status_text = QStringLiteral("The download queue was not saved.");
    queue_file_.box_text = QStringLiteral("The download queue could not be saved. Its items stay in this "
                                          "window and are saved with the next change.\n\n%1");
    downloads_ = std::make_unique<DownloadManager>(
        *controller_, QDir(storage_->data_root).filePath(QStringLiteral("queue.json")));
    downloads_->set_downloads_at_once(user_options_.downloads_at_once);
    connect(downloads_.get(), &DownloadManager::queue_written, this, &VexloApp::_queue_written);
    connect(downloads_.get(), &DownloadManager::queue_changed, this, &VexloApp::queue_changed);
    connect(downloads_.get(), &DownloadManager::queue_item_changed, this, &VexloApp::queue_item_changed);
    connect(downloads_.get(), &DownloadManager::queue_kept_aside, this, [this](const QString& kept) {
        const QString text = QStringLiteral("An unreadable queue file was kept aside as %1")
                                 .arg(QDir::toNativeSeparators(kept));
        QTimer::singleShot(0, this, [this, text] { vars_.status_var->set(text); });
    });
    downloads_->load_queue();
}

bool VexloApp::persist_queue() {
    return _persist(queue_file_, [&] { downloads_->save_queue_now(); });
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
    const QString folder = vars_.destination_var->get().trimmed();
    item.destination = folder.isEmpty() ? default_download_path(app_root_) : folder;
    item.file_mode = vars_.format_var->get();
    item.resolution = vars_.resolution_var->get();
    item.speed_label = vars_.speed_var->get();
    item.choices = user_options_.choices;
    if (preview_metadata_.url == url && !preview_metadata_.is_playlist()) {
        item.title = preview_metadata_.title;
        item.known_video_id = preview_metadata_.video_id;
    }
    return item;
}

void VexloApp::add_to_queue() {
    const QString url = vars_.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    const QueueItem item = _queue_item_from_box(url);
    if (preview_metadata_.url == url && preview_metadata_.is_playlist()) {
        _expand_playlist(url, item);
        return;
    }
    downloads_->add({item});
    append_log(QStringLiteral("Added to the download queue: %1").arg(url));
    vars_.status_var->set(QStringLiteral("Added to the download queue."));
    _start_next_queued();
}

void VexloApp::_expand_playlist(const QString& url, const QueueItem& choices) {
    pending_playlists_.insert(url, choices);
    vars_.status_var->set(QStringLiteral("Listing the playlist's videos..."));
    append_log(QStringLiteral("Listing the videos of the playlist %1").arg(url));
    controller_->list_playlist_async(url);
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
        vars_.status_var->set(text);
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
    downloads_->add(items);
    const QString text =
        QStringLiteral("Added %1 videos from the playlist to the download queue.").arg(items.size());
    append_log(text);
    vars_.status_var->set(text);
    _start_next_queued();
}

void VexloApp::_start_next_queued() {
    if (closing_)
        return;
    while (const quint64 id = downloads_->take_next_waiting()) {
        const QueueItem* item = downloads_->queue().find(id);
        _run_download(DownloadManager::request_for(*item), id);
    }
    _refresh_download_button();
}

void VexloApp::queue_remove(quint64 id) {
    if (id == 0) {
        vars_.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    if (!downloads_->remove(id)) {
        vars_.status_var->set(QStringLiteral("A running download cannot be removed; cancel it first."));
        return;
    }
    vars_.status_var->set(QStringLiteral("Removed from the download queue."));
}

void VexloApp::queue_retry(quint64 id) {
    if (id == 0) {
        vars_.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    if (downloads_->retry(id)) {
        vars_.status_var->set(QStringLiteral("The download waits in the queue again."));
    }
    // A waiting item (one left from the last session, say) starts when nothing runs.
    _start_next_queued();
}

void VexloApp::queue_move(quint64 id, int delta) {
    if (id == 0) {
        vars_.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    downloads_->move(id, delta);
}

void VexloApp::queue_clear_finished() {
    const int removed = downloads_->clear_finished();
    vars_.status_var->set(QStringLiteral("Cleared %1 finished downloads from the queue.").arg(removed));
}

void VexloApp::queue_cancel(quint64 id) {
    if (id == 0) {
        vars_.status_var->set(QStringLiteral("Choose a queued download first."));
        return;
    }
    const DownloadManager::Job* job = downloads_->job_for_item(id);
    const bool card = job && job == downloads_->newest();
    std::optional<DownloadHandle::CancelOutcome> outcome;
    if (!downloads_->cancel_item(id, &outcome)) {
        vars_.status_var->set(QStringLiteral("Only a waiting or running download can be cancelled."));
        return;
    }
    if (outcome)
        _show_cancelled(*outcome, card);
    else
        vars_.status_var->set(QStringLiteral("The queued download will not start."));
    _start_next_queued();
}

void VexloApp::set_downloads_at_once(int count) {
    downloads_->set_downloads_at_once(count);
    if (user_options_.downloads_at_once != downloads_->downloads_at_once()) {
        user_options_.downloads_at_once = downloads_->downloads_at_once();
        persist_options();
    }
    _start_next_queued();
}

void VexloApp::open_queue_window() {
    if (auto* open = qobject_cast<QueueWindow*>(queue_window_.data())) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* window = new QueueWindow(this, *downloads_, *this, _theme());
    queue_window_ = window;
    connect(this, &VexloApp::queue_changed, window, &QueueWindow::reload);
    connect(this, &VexloApp::queue_item_changed, window, &QueueWindow::item_changed);
    _watch_exposure(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->table()->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
