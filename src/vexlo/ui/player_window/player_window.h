#pragma once

#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/models.h"
#include "vexlo/ui/window_commands.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vexlo {

class ThemedPanel;
class Dialogs;
class Library;
class PictureCache;
class YtDlpController;

// What a player window shows and acts through: the library its entry is in, the pictures, the
// controller that runs ffplay, the entry actions, the dialogs and the colours of its opening.
struct PlayerParts {
    Library& library;
    PictureCache& images;
    YtDlpController& controller;
    EntryCommands& commands;
    Dialogs& dialogs;
    ThemeColors profile;
};

// The small window that plays one history entry in ffplay and follows the player: the entry's
// thumbnail and details, a status line and four buttons. The main window owns at most one.
class PlayerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_INTERVAL_MS = 500;
    static constexpr int WRAP_WIDTH = 320;
    static constexpr int TITLE_LIMIT = 90;

    // Builds the window over `owner` for `record`: the library entry `entry_id` as it is when the
    // window opens.
    PlayerWindow(QWidget* owner, const PlayerParts& parts, quint64 entry_id, const DownloadRecord& record);

    // The library's own entry this window plays: looked up by id at every use, so a change made
    // to the entry elsewhere (a file found again) reaches this window; the entry as it was when
    // the window opened once it has left the library.
    DownloadRecord record() const;

    // Asks the controller to play the entry in ffplay and shows the outcome.
    void start_playback();
    // Stops the controller's player.
    void close_player();
    // Follows the player; re-arms itself every POLL_INTERVAL_MS while the window exists.
    void poll_player();
    // The title bar's close: stops the player, lets go of the window and destroys it.
    void handle_close();

    QString status_text() const;
    bool poll_scheduled() const { return poll_timer_.isActive(); }

    QLabel* thumbnail = nullptr;
    QLabel* title_label = nullptr;
    QLabel* details_label = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* play_again_button = nullptr;
    QPushButton* close_player_button = nullptr;
    QPushButton* open_file_button = nullptr;
    QPushButton* open_folder_button = nullptr;

signals:
    // The window is closing (its owner lets go of it; it is destroyed afterwards).
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build(const DownloadRecord& record, ThemedPanel* shell);
    void _set_status(const QString& text);
    // Runs a button's action; a failure is shown in an error box over this window.
    void _run(const std::function<void()>& action);

    PlayerParts parts_;
    quint64 entry_id_;
    DownloadRecord opened_record_; // the entry as it was when the window opened
    QTimer poll_timer_;
    bool closing_ = false;
};

} // namespace vexlo
