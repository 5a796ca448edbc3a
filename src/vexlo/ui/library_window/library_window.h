#pragma once

#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/models.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/window_commands.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace vexlo {

class HistoryList;
class ThemedLabel;
class Library;
class PictureCache;
class YtDlpController;

// Whether the entry matches a search query that is already trimmed and lower-cased: the query is
// part of its title, link, file path, type, resolution, date or status.
bool library_entry_matches(const DownloadRecord& record, const QString& query);

// The eight buttons of a library card.
QList<CardButtonSpec> library_card_buttons();

// The library window: the whole download history as cards, a live search and a switch between
// shortened and full texts. Its cards show copies of the library's entries; their buttons act on
// the entry by its id.
class LibraryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int TITLE_LIMIT = 96;
    static constexpr int URL_LIMIT = 110;

    // Builds the window over `owner`, showing `library` with its pictures from `images`, in the
    // colours of `profile`; its card buttons run through `commands` and `controller`.
    LibraryWindow(QWidget* owner, Library& library, PictureCache& images, YtDlpController& controller,
                  EntryCommands& commands, const ThemeColors& profile);

    // The places in the history of the entries that match the search text, in history order.
    QList<int> filtered_records() const;
    // One line of card text: white space collapsed, shortened while long texts are hidden,
    // "Unknown" when empty.
    QString display_text(const QString& value, int limit) const;
    // The card's title and detail lines.
    QString card_title_text(const DownloadRecord& record) const;
    QStringList card_detail_lines(const DownloadRecord& record, bool missing) const;

    // Synchronises the statuses with the disk, filters and redraws the summary and the cards.
    void render_cards();
    void clear_search();
    void toggle_long_text();
    // Runs button `id` of card `row`, as a click would.
    void run_card_button(int row, const QString& id);

    // What "Play" runs for its card's entry: the main window's open_player_window, unless a
    // test puts a recorder here.
    std::function<void(const DownloadRecord&)> play;

    bool hide_long_text() const { return hide_long_text_; }
    QString summary_text() const { return summary_text_; }
    QLineEdit* search_entry() const { return search_entry_; }
    HistoryList* results() const { return list_; }
    QPushButton* toggle_button() const { return toggle_button_; }
    const ThemeColors& profile() const { return profile_; }

signals:
    // The window is closing (its owner lets go of it; it is destroyed afterwards).
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void close_library();
    void apply_card_layout();
    // One entry of the library put at, taken from or changed at `row`: the card that shows it
    // follows, the other cards stay as they are.
    void follow_added(int row);
    void follow_removed(int row);
    void follow_replaced(int row);
    // The card of library row `row` in the results, counting the shown entries before it.
    int shown_position(int row) const;
    // The summary line from the cards shown and their file tests.
    void update_summary();

    Library& library_;
    YtDlpController& controller_;
    EntryCommands& commands_;
    bool closing_ = false;
    bool rendering_ = false;
    ThemeColors profile_;
    bool hide_long_text_ = true;
    QString summary_text_;
    QLineEdit* search_entry_ = nullptr;
    ThemedLabel* summary_label_ = nullptr;
    QPushButton* toggle_button_ = nullptr;
    HistoryList* list_ = nullptr;
    // Per library row, in library order: whether its card is in the results.
    QList<bool> shown_;
};

} // namespace vexlo
