/*
 * Takes the link in the URL box through an asynchronous fetch and shows the result on the preview
 * card. preview_video() writes the waiting texts and stores the ticket of the fetch; the engine's
 * events then come back through handle_metadata(), handle_thumbnail_ready() or handle_failure().
 * The current details, the format pick and the ticket are shared state, which set_preview()
 * replaces together. Pictures go into the shared picture cache first and are announced by a signal
 * afterwards.
 */
#include "vexlo/ui/main_window/preview_flow.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/widgets/dialogs.h"

#include <QAction>
#include <QFileInfo>
#include <QTableWidget>

namespace vexlo {

PreviewFlow::PreviewFlow(PreviewFlowParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

void PreviewFlow::set_preview(const PreviewMetadata& metadata) {
    metadata_ = metadata;
    // A pick refers to the format list of one video, so it must not survive a change of details.
    pick_ = FormatPick{};
    // Whoever replaces the preview also rewrites the card: it no longer waits for a fetch.
    awaited_ = 0;
    // The action may not be set yet, or may already be destroyed; the QPointer is null then and
    // only the state above changes.
    if (formats_action_)
        formats_action_->setEnabled(!metadata.is_empty() && !metadata.is_playlist() &&
                                    !metadata.formats.isEmpty());
}

void PreviewFlow::set_format_pick(const FormatPick& pick) {
    pick_ = pick;
    parts_.texts.status_var->set(pick_status_text(pick, metadata_.formats));
}

void PreviewFlow::set_formats_action(QAction* action) {
    formats_action_ = action;
    // Passing the current details again brings the new action's enabled state in line. It also
    // drops the pick and the awaited ticket, so an action is best set before the first preview.
    set_preview(metadata_);
}

void PreviewFlow::preview_video() {
    const BoundTexts& texts = parts_.texts;
    const QString url = texts.url_var->get().trimmed();
    if (url.isEmpty()) {
        parts_.dialogs.information(parts_.window, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    texts.status_var->set(QStringLiteral("Fetching video details..."));
    texts.preview_title_var->set(QStringLiteral("Checking video details..."));
    texts.preview_meta_var->set(
        QStringLiteral("Pulling title, thumbnail, duration, and estimated size with yt-dlp."));
    show_preview_placeholder(QStringLiteral("Loading"));
    // A new preview ends the pick made from the last one.
    pick_ = FormatPick{};
    // The link is kept before the fetch begins, so it is remembered even when the fetch fails.
    parts_.keep_last_url(url);
    // metadata_ still holds the previous details until the reply arrives. A second preview
    // overwrites the ticket: after tickets 7 and 8, a failure of 7 no longer touches the card.
    awaited_ = parts_.controller.fetch_metadata_async(url);
}

void PreviewFlow::handle_metadata(const EngineEvent& event) {
    // This comes first because every text below reads metadata_ through `meta`.
    set_preview(event.payload());
    const BoundTexts& texts = parts_.texts;
    const PreviewMetadata& meta = metadata_;
    texts.preview_title_var->set(meta.title.isEmpty() ? UNKNOWN_TITLE : meta.title);
    if (meta.is_playlist()) {
        texts.preview_meta_var->set(QStringLiteral("Playlist of %1 videos\nStart download or Add to download "
                                                   "queue queues each video.")
                                        .arg(meta.playlist_count));
        texts.status_var->set(
            QStringLiteral("This link is a playlist of %1 videos.").arg(meta.playlist_count));
    } else {
        texts.preview_meta_var->set(
            QStringLiteral("Duration: %1\nEstimated size: %2\nType: %3\nResolution: %4")
                .arg(or_unknown(meta.duration_text), or_unknown(meta.filesize_text),
                     or_unknown(meta.file_type), or_unknown(meta.resolution)));
        texts.status_var->set(QStringLiteral("Preview loaded."));
    }
    if (!meta.thumbnail_url.isEmpty())
        parts_.controller.fetch_thumbnail_async(meta.thumbnail_url,
                                                parts_.storage.cached_thumbnail_path(meta.video_id));
    // The fetch above runs in the background, so this shows a file cached earlier or the
    // placeholder for now; handle_thumbnail_ready() draws again when the picture arrives.
    show_preview_from_cache();
}

void PreviewFlow::handle_thumbnail_ready(const EngineEvent& event) {
    show_preview_from_cache(event.path());
    emit thumbnail_arrived();
}

void PreviewFlow::handle_failure(const EngineEvent& event) {
    // Ticket 0 means no fetch. Without the first test, an event with request 0 would match an idle
    // awaited_ of 0 and wipe a loaded card.
    if (event.request() == 0 || event.request() != awaited_)
        return;
    awaited_ = 0;
    parts_.texts.preview_title_var->set(PREVIEW_TITLE_START);
    parts_.texts.preview_meta_var->set(PREVIEW_META_START);
    show_preview_placeholder(QStringLiteral("Preview"));
}

void PreviewFlow::note_library_thumbnail() {
    emit thumbnail_arrived();
}

void PreviewFlow::show_preview_placeholder(const QString& label) {
    parts_.images.preview_image = parts_.images.placeholder(PictureCache::PREVIEW_SIZE, label);
    emit preview_image_changed();
}

void PreviewFlow::show_preview_from_cache(const QString& force_path) {
    QString file = force_path;
    if (file.isEmpty() && !metadata_.video_id.isEmpty())
        file = parts_.storage.cached_thumbnail_path(metadata_.video_id);
    std::optional<QImage> picture;
    if (!file.isEmpty() && QFileInfo::exists(file))
        picture = parts_.images.load(file, PictureCache::PREVIEW_SIZE, QStringLiteral("preview:") + file);
    // No path, no file on disk and a file that gives no picture all end in the same placeholder.
    parts_.images.preview_image =
        picture ? *picture : parts_.images.placeholder(PictureCache::PREVIEW_SIZE, QStringLiteral("Preview"));
    emit preview_image_changed();
}

void PreviewFlow::open_formats_window(const ThemeColors& profile) {
    if (metadata_.is_empty() || metadata_.is_playlist())
        return;
    // An open formats window still lists the formats it was made with, so it is closed before a
    // new one is built.
    if (auto* open = parts_.window->findChild<FormatsWindow*>(QStringLiteral("formats_window")))
        open->close();
    // Copied by value, because metadata_ may describe another link by the time the user picks.
    const QString link = metadata_.url;
    auto* window =
        new FormatsWindow(parts_.window, metadata_, pick_, profile, [this, link](const FormatPick& pick) {
            // A pick made in a window opened for an earlier preview has nothing to apply to.
            if (metadata_.url == link)
                set_format_pick(pick);
        });
    emit window_opened(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->video_list()->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
