// The main window's side of the player: opening the player window for a history entry, the
// Tools menu's stop, and stopping playback when the program closes.
#include "vexlo/core/constants.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/player_window/player_window.h"

namespace vexlo {

void VexloApp::stop_video_player() {
    controller_->stop_player();
}

void VexloApp::open_player_window(quint64 id) {
    sync_history_file_statuses();
    const DownloadRecord* entry = library_->find(id);
    if (!entry)
        return;
    const DownloadRecord chosen = *entry;
    if (!media_file_allowed(chosen.filepath, MediaFileUse::OpenOrPlay,
                            library_window_ ? library_window_.data() : this))
        return;
    if (record_is_missing(chosen)) {
        library_->set_status(id, STATUS_FILE_LOST);
        refresh_library_views();
        vars_.status_var->set(QStringLiteral("The selected library file could not be found."));
        QWidget* parent = library_window_ ? library_window_.data() : this;
        dialogs().error(
            parent, APP_NAME,
            QStringLiteral("That media file could not be found. This library item is now marked as "
                           "File lost. Use Redownload or Find file in the library."));
        return;
    }
    // The old window's playback goes on until the new window's start stops it.
    delete player_window_.data();
    auto* window = new PlayerWindow(
        this, PlayerParts{*library_, images_, *controller_, *this, dialogs(), _theme()}, id, chosen);
    player_window_ = window;
    connect(window, &PlayerWindow::closing, this, [this, window] {
        if (player_window_ == window)
            player_window_ = nullptr;
    });
    _watch_exposure(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->start_playback();
    window->poll_player();
}

void VexloApp::_stop_playback_on_close() {
    guarded(QStringLiteral("Stopping the video player"), [this] { controller_->stop_player(); });
    // Background audio's worker does not keep the program alive, so its ffplay would go on
    // sounding after the program ended: it is stopped here too.
    guarded(QStringLiteral("Stopping background audio"), [this] { controller_->stop_background_audio(); });
}

} // namespace vexlo
