#include "vexlo/ui/main_window/download_flow.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/part_dialog.h"
#include "vexlo/ui/window_commands.h"
#include "vexlo/widgets/dialogs.h"

namespace vexlo {

DownloadFlow::DownloadFlow(DownloadFlowParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

QueueItem DownloadFlow::item_from_box(const QString& url) const {
    const BoundTexts& texts = parts_.texts;
    const PreviewMetadata& preview = parts_.preview.metadata();
    QueueItem item;
    item.url = url;
    const QString folder = texts.destination_var->get().trimmed();
    item.destination = folder.isEmpty() ? default_download_path(parts_.app_root) : folder;
    item.file_mode = texts.format_var->get();
    item.resolution = texts.resolution_var->get();
    item.speed_label = texts.speed_var->get();
    item.choices = parts_.options.user_options().choices;
    if (preview.url == url && !preview.is_playlist()) {
        item.title = preview.title;
        item.known_video_id = preview.video_id;
        item.pick = parts_.preview.pick();
    }
    return item;
}

void DownloadFlow::start_download() {
    const QString url = parts_.texts.url_var->get().trimmed();
    const PreviewMetadata& preview = parts_.preview.metadata();
    // A playlist link becomes one queue item per video.
    if (!url.isEmpty() && preview.url == url && preview.is_playlist()) {
        add_to_queue();
        return;
    }
    if (!parts_.downloads.slot_free())
        return;
    if (url.isEmpty()) {
        parts_.dialogs.information(parts_.window, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    parts_.downloads.start(DownloadManager::request_for(item_from_box(url)), 0, preview);
    // The choices are saved once the job is on its way: writing the settings can wait for the disk,
    // and yt-dlp need not wait for that. The request above reads the same fields.
    parts_.save_choices();
}

void DownloadFlow::cancel_download() {
    const DownloadManager::Job* job = parts_.downloads.newest();
    if (!job) {
        parts_.texts.status_var->set(QStringLiteral("No download is running."));
        return;
    }
    // A job that finished just now is not cancelled: its own record follows.
    parts_.downloads.cancel(job->id);
}

void DownloadFlow::tell_queued(const QString& url, const QString& suffix) {
    // Told before the item starts (when a slot is free), which it tells itself.
    parts_.log({QStringLiteral("Added to the download queue: %1%2").arg(url, suffix)});
    parts_.texts.status_var->set(QStringLiteral("Added to the download queue."));
}

void DownloadFlow::add_to_queue() {
    const QString url = parts_.texts.url_var->get().trimmed();
    if (url.isEmpty()) {
        parts_.dialogs.information(parts_.window, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    const QueueItem item = item_from_box(url);
    const PreviewMetadata& preview = parts_.preview.metadata();
    if (preview.url == url && preview.is_playlist()) {
        parts_.downloads.add_playlist(url, item);
        return;
    }
    tell_queued(url);
    parts_.downloads.add({item});
}

void DownloadFlow::download_part() {
    const QString url = parts_.texts.url_var->get().trimmed();
    if (url.isEmpty()) {
        parts_.dialogs.information(parts_.window, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    const PreviewMetadata& preview = parts_.preview.metadata();
    if (preview.url == url && preview.is_playlist()) {
        parts_.texts.status_var->set(
            QStringLiteral("A part can be taken from one video, not from a playlist."));
        return;
    }
    // The preview of this link knows how long the video is ("Unknown" reads as no length).
    std::optional<int> length;
    if (preview.url == url)
        length = parse_part_time(preview.duration_text);
    auto* dialog = new PartDialog(parts_.window, length);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, url] {
        parts_.guard.guarded(QStringLiteral("Download part"), [&] {
            QueueItem item = item_from_box(url);
            item.part = dialog->part();
            if (parts_.downloads.slot_free()) {
                parts_.downloads.start(DownloadManager::request_for(item), 0, parts_.preview.metadata());
                return;
            }
            tell_queued(url, item.part.title_suffix());
            parts_.downloads.add({item});
        });
    });
    dialog->open();
}

void DownloadFlow::take(const EngineEvent& event) {
    const bool job_ended = parts_.downloads.take(event);
    switch (event.kind()) {
    case EventKind::Metadata:
        parts_.preview.handle_metadata(event);
        break;
    case EventKind::ThumbnailReady:
        parts_.preview.handle_thumbnail_ready(event);
        break;
    case EventKind::Log:
        parts_.log({event.message()});
        break;
    case EventKind::Error:
        handle_error(event, job_ended);
        break;
    case EventKind::Progress:
    case EventKind::Complete:
    case EventKind::Skipped:
    case EventKind::Playlist:
    case EventKind::Other:
        break; // shown through the downloads' signals
    }
}

void DownloadFlow::handle_error(const EngineEvent& event, bool job_ended) {
    const QString message = event.message().isEmpty() ? UNEXPECTED_ERROR : event.message();
    // A running job's failure was told by the downloads, which started the next waiting item
    // before this box waits for the user.
    if (!job_ended) {
        // A preview that fails while a download runs says so, and the download goes on: its
        // state, its button and its progress belong to the download job alone.
        if (!(event.error_source() == ErrorSource::Details && parts_.downloads.busy()))
            parts_.texts.status_var->set(QStringLiteral("Download error."));
        parts_.log_failure(event.hint(), message);
    }
    parts_.dialogs.error(parts_.window, APP_NAME,
                         event.hint().isEmpty() ? message : event.hint() + QStringLiteral("\n\n") + message);
    if (parts_.offer_setup && is_missing_tools_error(message))
        parts_.offer_setup();
}

} // namespace vexlo
