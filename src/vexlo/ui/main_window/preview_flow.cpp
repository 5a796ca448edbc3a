#include "vexlo/core/constants.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"

namespace vexlo {

void VexloApp::preview_video() {
    const QString url = vars_.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    vars_.status_var->set(QStringLiteral("Fetching video details..."));
    vars_.preview_title_var->set(QStringLiteral("Checking video details..."));
    vars_.preview_meta_var->set(
        QStringLiteral("Pulling title, thumbnail, duration, and estimated size with yt-dlp."));
    show_preview_placeholder(QStringLiteral("Loading"));
    // A new preview ends the pick made from the last one.
    format_pick_ = FormatPick{};
    settings_.last_used_url = url;
    persist_settings();
    controller_->fetch_metadata_async(url);
}

void VexloApp::_handle_metadata(const EngineEvent& event) {
    _set_preview(event.payload());
    const PreviewMetadata& meta = preview_metadata_;
    vars_.preview_title_var->set(meta.title.isEmpty() ? UNKNOWN_TITLE : meta.title);
    if (meta.is_playlist()) {
        vars_.preview_meta_var->set(QStringLiteral("Playlist of %1 videos\nStart download or Add to download "
                                                   "queue queues each video.")
                                        .arg(meta.playlist_count));
        vars_.status_var->set(
            QStringLiteral("This link is a playlist of %1 videos.").arg(meta.playlist_count));
    } else {
        vars_.preview_meta_var->set(
            QStringLiteral("Duration: %1\nEstimated size: %2\nType: %3\nResolution: %4")
                .arg(or_unknown(meta.duration_text), or_unknown(meta.filesize_text),
                     or_unknown(meta.file_type), or_unknown(meta.resolution)));
        vars_.status_var->set(QStringLiteral("Preview loaded."));
    }
    if (!meta.thumbnail_url.isEmpty())
        controller_->fetch_thumbnail_async(meta.thumbnail_url,
                                           storage_->cached_thumbnail_path(meta.video_id));
    show_preview_from_cache();
}

void VexloApp::_handle_thumbnail_ready(const EngineEvent& event) {
    show_preview_from_cache(event.path());
    // A library entry's picture may be the one that arrived.
    render_history();
}

} // namespace vexlo
