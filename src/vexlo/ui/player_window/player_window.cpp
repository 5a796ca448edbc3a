/*
 * Shows one downloaded record with its picture and details, and starts, watches and stops its
 * playback through the shared controller. The constructor only builds the window: playback begins
 * with start_playback(), and watching begins with the first poll_player(), which then re-arms
 * itself. The status line doubles as state, since the poll reads its first word to tell whether
 * playback was under way. Button actions, polls and the stop on closing run through _run(), which
 * turns an exception into an error dialog.
 */
#include "vexlo/ui/player_window/player_window.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/widgets/dialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include <functional>

namespace vexlo {

namespace {

// Must go on beginning with "Playing", the word poll_player() looks for.
const QString PLAYING_TEXT =
    QStringLiteral("Playing in a windowed Vexlo Player. Use Close player below when you are done.");
// Begins with "Playback", which does not match "Playing", so the poll sets it once and then leaves
// it.
const QString FINISHED_TEXT =
    QStringLiteral("Playback finished. You can play it again or close this player.");
constexpr int PADDING = 18;

} // namespace

// The id finds the entry again later; the record fills the labels and serves when the entry is
// gone.
PlayerWindow::PlayerWindow(QWidget* owner, const PlayerParts& parts, quint64 entry_id,
                           const DownloadRecord& record)
    : QWidget(owner, Qt::Window), parts_(parts), entry_id_(entry_id), opened_record_(record) {
    setObjectName(QStringLiteral("player_window"));
    setWindowTitle(APP_NAME + QStringLiteral(" Player"));
    fit_to_screen(this, QSize(560, 420), QSize(500, 360));
    // The profile's background as it is now; a later theme change leaves it.
    _build(record, themed_window_shell(this, QColor(parts.profile.value(QStringLiteral("bg")))));

    // Single shot, so the next poll is due only after poll_player() has re-armed the timer. It is
    // not started here.
    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(POLL_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { _run([this] { poll_player(); }); });
}

// Looks the entry up at each call, so a path changed in the library since the window opened is
// followed. An entry no longer there gives the record the window was opened with. The result is a
// copy, so it stays valid when the library changes.
DownloadRecord PlayerWindow::record() const {
    const DownloadRecord* entry = parts_.library.find(entry_id_);
    return entry ? *entry : opened_record_;
}

// The picture spans both rows of the left column; the info card and the status card share the
// right one, which takes the spare width. The texts are set once from `record` and do not follow
// later changes of the entry.
void PlayerWindow::_build(const DownloadRecord& record, ThemedPanel* shell) {
    shell->setObjectName(QStringLiteral("player_shell"));

    auto* grid = new QGridLayout(shell);
    grid->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    grid->setHorizontalSpacing(PADDING);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1); // the two rows keep their height; the rest stays below them

    thumbnail = new QLabel;
    thumbnail->setObjectName(QStringLiteral("player_thumbnail"));
    thumbnail->setPixmap(QPixmap::fromImage(parts_.images.history_thumbnail(record)));
    thumbnail->setFixedSize(PictureCache::HISTORY_SIZE);
    grid->addWidget(thumbnail, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    // Info card: heading, title and details.
    auto* info = new ThemedPanel(StyleName::Card);
    info->setObjectName(QStringLiteral("player_info_card"));
    auto* info_column = new QVBoxLayout(info);
    info_column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    info_column->setSpacing(0);
    info_column->addWidget(new ThemedLabel(StyleName::HeroTitle, QStringLiteral("Vexlo Player")), 0,
                           Qt::AlignLeft | Qt::AlignTop);
    title_label =
        new ThemedLabel(StyleName::HeroValue, shorten_display_text(record.title, TITLE_LIMIT), WRAP_WIDTH);
    title_label->setObjectName(QStringLiteral("player_title"));
    info_column->addSpacing(8);
    info_column->addWidget(title_label, 0, Qt::AlignLeft | Qt::AlignTop);
    info_column->addSpacing(8);
    // The four values go into one arg() call, which fills all places at once. With chained calls,
    // a value that itself holds "%3" would be filled in again.
    details_label = new ThemedLabel(StyleName::Muted,
                                    QStringLiteral("Type: %1   |   Resolution: %2\nDownloaded: %3\nSize: %4")
                                        .arg(or_unknown(record.file_type), or_unknown(record.resolution),
                                             record.downloaded_at, record.filesize_text),
                                    WRAP_WIDTH);
    details_label->setObjectName(QStringLiteral("player_details"));
    info_column->addWidget(details_label, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(info, 0, 1);

    // Status card: the status line over four buttons in equal columns.
    auto* status_card = new ThemedPanel(StyleName::Card);
    status_card->setObjectName(QStringLiteral("player_status_card"));
    auto* status_grid = new QGridLayout(status_card);
    status_grid->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    status_grid->setHorizontalSpacing(8);
    status_grid->setVerticalSpacing(14);
    status_label = new ThemedLabel(StyleName::Muted, QStringLiteral("Starting player..."), WRAP_WIDTH);
    status_label->setObjectName(QStringLiteral("player_status"));
    status_grid->addWidget(status_label, 0, 0, 1, 4, Qt::AlignLeft | Qt::AlignTop);
    // The actions write this->record() because the parameter `record` hides the method. The path
    // is thus looked up at each click, and the parameter, gone by then, is not touched.
    const QList<PopupButton> buttons{
        {StyleName::Accent, QStringLiteral("Play again"), "play_again_button", &play_again_button,
         [this] { start_playback(); }},
        {StyleName::Ghost, QStringLiteral("Close player"), "close_player_button", &close_player_button,
         [this] { close_player(); }},
        {StyleName::Ghost, QStringLiteral("Open file"), "open_file_button", &open_file_button,
         [this] { parts_.commands.open_record_file(this->record().filepath, this); }},
        {StyleName::Ghost, QStringLiteral("Open folder"), "open_folder_button", &open_folder_button,
         [this] { parts_.controller.open_folder(this->record().filepath); }},
    };
    const QList<ThemedButton*> made =
        make_popup_buttons(buttons, this, [this](const std::function<void()>& action) { _run(action); });
    // Four buttons fill columns 0 to 3, the width the status label spans; a fifth would need a
    // wider span there.
    for (int column = 0; column < made.size(); ++column) {
        made[column]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        status_grid->addWidget(made[column], 1, column);
        status_grid->setColumnStretch(column, 1);
    }
    grid->addWidget(status_card, 1, 1);
}

QString PlayerWindow::status_text() const {
    return status_label->text();
}

// A new text can wrap to another number of lines, so the layout is told to ask for the label's
// size again.
void PlayerWindow::_set_status(const QString& text) {
    status_label->setText(text);
    status_label->updateGeometry();
}

// Qt does not support exceptions leaving a slot or an event handler, so they end here. A standard
// exception shows its own message, anything else a general one.
void PlayerWindow::_run(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        parts_.dialogs.error(this, APP_NAME, QString::fromUtf8(e.what()));
    } catch (...) {
        parts_.dialogs.error(this, APP_NAME, UNEXPECTED_ERROR);
    }
}

// Catches standard exceptions itself so that the status line changes before the dialog shows.
// Anything else passes to the caller, which for "Play again" is _run().
void PlayerWindow::start_playback() {
    bool in_ffplay = false;
    try {
        in_ffplay = parts_.controller.start_player(record().filepath, APP_NAME + QStringLiteral(" Player"));
    } catch (const std::exception& e) {
        _set_status(QStringLiteral("Player could not start."));
        parts_.dialogs.error(this, APP_NAME, QString::fromUtf8(e.what()));
        return;
    }
    // False is no failure: the file was not started in ffplay, and the status shows the platform's
    // text for that case.
    _set_status(in_ffplay ? PLAYING_TEXT : platform::media_app_fallback_text());
}

// The status changes only after the stop succeeded; when stop_player() throws, the old text
// remains. The new text does not begin with "Playing", so a later poll will not replace it with
// the finished one.
void PlayerWindow::close_player() {
    parts_.controller.stop_player();
    _set_status(QStringLiteral("Player closed."));
}

// Re-arms the timer before the check, so polling goes on even when the check throws. The text
// changes only from a "Playing" status with no player running; "Player closed." or a failed start
// is left alone.
void PlayerWindow::poll_player() {
    // The timer is this window's own: it ends with the window, so a poll never outlives it.
    poll_timer_.start();
    if (!parts_.controller.player_running() && status_text().startsWith(QLatin1String("Playing")))
        _set_status(FINISHED_TEXT);
}

// The flag makes repeated calls harmless: the player is stopped and closing() sent once.
void PlayerWindow::handle_close() {
    if (closing_)
        return;
    closing_ = true;
    // Stopped first, so no poll comes due while the player is shut down or its error is shown.
    poll_timer_.stop();
    // The window goes even when the player refuses to stop; the failure is shown first.
    _run([this] { close_player(); });
    // Sent while the window is still whole, so receivers can use it. deleteLater() waits for the
    // event loop, as this may run inside the window's own close event.
    emit closing();
    deleteLater();
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    handle_close();
}

} // namespace vexlo
