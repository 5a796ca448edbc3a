/*
 * Connects the main window to the download queue: builds the manager and its command object, turns
 * the window's fields into queue items and opens the queue window. _load_queue() has to run first,
 * since adding, saving and opening the window use the objects it makes. add_to_queue() lets
 * _queue_item_from_box() fill an item from the fields and the current preview, then hands it to
 * the manager as a single item or a playlist.
 */
#include "vexlo/core/constants.h"
#include "vexlo/ui/main_window/save_warnings.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/queue_window/queue_controller.h"
#include "vexlo/ui/queue_window/queue_window.h"
#include "vexlo/ui/theme/theme_animator.h"

#include <QDir>
#include <QTableView>
#include <QTimer>

namespace vexlo {

void VexloApp::_load_queue() {
    downloads_ = std::make_unique<DownloadManager>(*controller_, *library_, *storage_);
    downloads_->set_downloads_at_once(user_options_.downloads_at_once);
    connect(downloads_.get(), &DownloadManager::queue_written, save_warnings_,
            [this](const QString& failure) { save_warnings_->outcome(SaveWarnings::File::Queue, failure); });
    connect(downloads_.get(), &DownloadManager::queue_kept_aside, this, [this](const QString& kept) {
        const QString text = QStringLiteral("An unreadable queue file was kept aside as %1")
                                 .arg(QDir::toNativeSeparators(kept));
        // Waits for the event loop, so the text is set after the code now running has finished and
        // is not overwritten by a status that code sets.
        QTimer::singleShot(0, this, [this, text] { vars_.status_var->set(text); });
    });
    downloads_->set_playlist_question(
        [this](const QString& question) { return dialogs().ask_yes_no(this, APP_NAME, question); });
    // Loading comes after the connections and the playlist question, so a signal sent while the
    // queue is read already has its receiver.
    downloads_->load_queue();
    queue_commands_ = new QueueController(
        *downloads_, *this, [this](const QString& text) { vars_.status_var->set(text); },
        [this](int count) {
            // An unchanged count does not write the options again.
            if (user_options_.downloads_at_once != count) {
                user_options_.downloads_at_once = count;
                persist_options();
            }
        },
        this);
}

QueueCommands& VexloApp::queue_commands() const {
    return *queue_commands_;
}

bool VexloApp::persist_queue() {
    return save_warnings_->persist(SaveWarnings::File::Queue, [&] { downloads_->save_queue_now(); });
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
    // The preview counts just when it is of this very link: after previewing A and typing B, the
    // item for B goes in without A's title, video id or picked formats. A playlist's details are
    // left out too, as they do not describe one video.
    if (preview_metadata_.url == url && !preview_metadata_.is_playlist()) {
        item.title = preview_metadata_.title;
        item.known_video_id = preview_metadata_.video_id;
        item.pick = format_pick_;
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
    // A link is handled as a playlist on the word of its preview; one that was not previewed goes
    // on below as a single item.
    if (preview_metadata_.url == url && preview_metadata_.is_playlist()) {
        downloads_->add_playlist(url, item);
        return;
    }
    // Told before the item starts (when a slot is free), which it tells itself.
    append_log(QStringLiteral("Added to the download queue: %1").arg(url));
    vars_.status_var->set(QStringLiteral("Added to the download queue."));
    downloads_->add({item});
}

void VexloApp::open_queue_window() {
    // An open queue window is brought forward instead of making a second. With none, the cast of a
    // null pointer gives null and a new one is made.
    if (auto* open = qobject_cast<QueueWindow*>(queue_window_.data())) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* window = new QueueWindow(this, *downloads_, *queue_commands_, _theme());
    queue_window_ = window;
    theme_animator_->watch(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->table()->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
