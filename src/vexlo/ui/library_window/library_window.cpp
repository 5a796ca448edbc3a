// The library window: every saved download as a card, with a live search.
#include "vexlo/ui/library_window/library_window.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/history_view.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

namespace {

// Takes the place of the stored status on a card whose file is missing. It is display text only:
// search_text reads record.status, so a search finds these words only where the record itself
// holds them.
const QString kLostStatus = QStringLiteral("File lost. Use Redownload or Find file.");

// The search text of an entry: its searchable fields joined by single spaces, lower-cased.
QString search_text(const DownloadRecord& r) {
    QString text;
    // The 6 is for the spaces: each of the six fields in the loop is followed by one, and the
    // status at the end has none.
    text.reserve(r.title.size() + r.url.size() + r.filepath.size() + r.file_type.size() +
                 r.resolution.size() + r.downloaded_at.size() + r.status.size() + 6);
    // The loop goes over pointers, so no string is copied. Because the fields are joined, a query
    // can match across a border: "clip https" finds a title ending in "clip" whose link starts
    // with "https".
    for (const QString* field :
         {&r.title, &r.url, &r.filepath, &r.file_type, &r.resolution, &r.downloaded_at}) {
        text += *field;
        text += QLatin1Char(' ');
    }
    text += r.status;
    return text.toLower();
}

} // namespace

// The ids are the contract with run_card_button, which compares them as text. An id changed or
// added here without a matching branch there gives a button that does nothing.
QList<CardButtonSpec> library_card_buttons() {
    CardButtonSpec open_folder{QStringLiteral("open_folder"), QStringLiteral("Open folder")};
    open_folder.disabled_when_no_path = true;
    return {{QStringLiteral("play"), QStringLiteral("Play"), true, true},
            {QStringLiteral("open_file"), QStringLiteral("Open file"), false, true},
            open_folder,
            {QStringLiteral("copy_url"), QStringLiteral("Copy URL")},
            {QStringLiteral("redownload"), QStringLiteral("Redownload")},
            {QStringLiteral("find_file"), QStringLiteral("Find file")},
            {QStringLiteral("remove"), QStringLiteral("Remove from list")},
            {QStringLiteral("delete"), QStringLiteral("Delete file")}};
}

// The query must come in lower case: the search text is lowered, so one capital letter in the
// query would make every match fail. An empty query matches at once, without building the search
// text.
bool library_entry_matches(const DownloadRecord& record, const QString& query) {
    return query.isEmpty() || search_text(record).contains(query);
}

// The library, pictures, controller and commands are kept by reference, here or in the lambdas
// given to the list, so they must outlive the window; the profile is copied. No cards are drawn
// here: the results stay empty until render_cards runs or a library signal arrives.
LibraryWindow::LibraryWindow(QWidget* owner, Library& library, PictureCache& images,
                             YtDlpController& controller, EntryCommands& commands, const ThemeColors& profile)
    : QWidget(owner, Qt::Window), library_(library), controller_(controller), commands_(commands),
      profile_(profile) {
    setObjectName(QStringLiteral("library_window"));
    // The window deletes itself once closed, so it must be created with new, and a pointer kept
    // elsewhere has to be dropped when closing() is emitted.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(APP_NAME + QStringLiteral(" Library"));
    // The cards follow the library card by card: a download that finished, a removed entry, a
    // changed status; an import or another copy's save reads the list afresh.
    connect(&library_, &Library::entry_added, this, &LibraryWindow::follow_added);
    connect(&library_, &Library::entry_removed, this, &LibraryWindow::follow_removed);
    connect(&library_, &Library::entry_replaced, this, &LibraryWindow::follow_replaced);
    // A reset during render_cards needs no second redraw, because that call filters and copies the
    // entries after its synchronisation. Once the window is closing, its cards are left alone.
    connect(&library_, &Library::entries_reset, this, [this] {
        if (!rendering_ && !closing_)
            render_cards();
    });
    fit_to_screen(this, QSize(1380, 860), QSize(1120, 680));
    // The window's and the results area's background keep the profile of the opening. On a small
    // screen the header and the results scroll as one page.
    const QColor background(profile_.value(QStringLiteral("bg")));
    auto* shell = themed_window_shell(this, background, true);
    Theme& theme = Theme::instance();
    auto* rows = new QGridLayout(shell);
    rows->setContentsMargins(18, 18, 18, 18);
    rows->setSpacing(0);
    rows->setColumnStretch(0, 1);
    // Row 2 is the results card and takes all spare height; row 0 is the header and row 1 only the
    // gap between them.
    rows->setRowStretch(2, 1);

    // Header card: title, summary, search row.
    auto* header = new ThemedPanel(StyleName::Card);
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(18, 18, 18, 18);
    header_column->setSpacing(0);
    header_column->addWidget(new ThemedLabel(StyleName::HeroTitle, QStringLiteral("Download library")), 0,
                             Qt::AlignLeft | Qt::AlignTop);
    header_column->addSpacing(8);
    summary_label_ = new ThemedLabel(StyleName::Muted, QString(), 1220);
    summary_label_->setObjectName(QStringLiteral("library_summary"));
    header_column->addWidget(summary_label_, 0, Qt::AlignLeft | Qt::AlignTop);
    header_column->addSpacing(14);
    auto* search_row = new ThemedPanel(StyleName::Card);
    auto* search_line = new QHBoxLayout(search_row);
    search_line->setContentsMargins(0, 0, 0, 0);
    search_line->setSpacing(10);
    auto* field = new ThemedField;
    search_entry_ = field;
    field->setObjectName(QStringLiteral("library_search"));
    field->setAccessibleName(QStringLiteral("Library search"));
    theme.style_widget(field, StyleName::Field);
    field->setTextMargins(8, 4, 8, 4);
    search_line->addWidget(field, 1);
    // The returned lambda holds its own copies of the name and the command, since it runs on
    // signals long after the constructor's locals are gone.
    auto guarded_command = [this](const QString& what, std::function<void()> command) {
        return [this, what, command] { commands_.guarded(what, command); };
    };
    // Capturing by reference is fine here because add_button is called only while the constructor
    // runs. The button's first text also becomes the name passed to guarded, so the toggle button
    // keeps "Show full text" there even after its caption changes.
    auto add_button = [&](StyleName style, const QString& text, const char* name,
                          std::function<void()> command) {
        auto* button = new ThemedButton(style, text);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, guarded_command(text, std::move(command)));
        search_line->addWidget(button);
        return button;
    };
    add_button(StyleName::Accent, QStringLiteral("Search downloads"), "library_search_button",
               [this] { render_cards(); });
    add_button(StyleName::Ghost, QStringLiteral("Clear"), "library_clear_button", [this] { clear_search(); });
    add_button(StyleName::Ghost, QStringLiteral("Refresh"), "library_refresh_button",
               [this] { render_cards(); });
    // The caption has to agree with the starting value of hide_long_text_, which is true: it names
    // what a click will do, not the present state.
    toggle_button_ = add_button(StyleName::Ghost, QStringLiteral("Show full text"), "library_toggle_button",
                                [this] { toggle_long_text(); });
    header_column->addWidget(search_row);
    rows->addWidget(header, 0, 0);
    rows->setRowMinimumHeight(1, 14);

    // Body card with the results.
    auto* body = new ThemedPanel(StyleName::Card);
    body->setObjectName(QStringLiteral("library_body"));
    auto* body_grid = new QGridLayout(body);
    body_grid->setContentsMargins(18, 18, 18, 18);
    const QColor panel(profile_.value(QStringLiteral("panel")));
    list_ = new HistoryList(
        library_card_buttons(),
        [panel] {
            // Only the panel colour is fixed; the others are asked from card_palette() each time
            // the list calls this.
            CardPalette palette = card_palette();
            palette.panel = panel; // the badges keep the opening's profile
            return palette;
        },
        [&images](const DownloadRecord& record) { return images.history_thumbnail(record); });
    list_->setObjectName(QStringLiteral("library_results"));
    list_->set_thumbnail_lookup(
        [&images](const DownloadRecord& record) { return images.known_history_thumbnail(record); });
    list_->set_empty_texts(QStringLiteral("No matching downloads"),
                           QStringLiteral("Try a different title, URL, file type, or resolution."));
    list_->view()->setAccessibleName(QStringLiteral("Library results"));
    list_->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette area = list_->view()->palette();
    // Both roles get the same colour, so the area looks alike whichever of them the view or its
    // viewport fills with.
    area.setColor(QPalette::Base, background);
    area.setColor(QPalette::Window, background);
    list_->view()->setPalette(area);
    list_->view()->viewport()->setPalette(area);
    list_->view()->viewport()->setAutoFillBackground(true);
    theme.style_widget(list_->empty_card(), StyleName::Card);
    theme.track_pulsing(list_->view()->viewport(), [list = list_] { return list->pulsing_region(); });
    connect(list_, &HistoryList::button_activated, this, [this](int row, const QString& id) {
        commands_.guarded(QStringLiteral("The library action"), [&] { run_card_button(row, id); });
    });
    // Needs list_ to exist already, as it hands the layout straight to it.
    apply_card_layout();
    body_grid->addWidget(list_, 0, 0);
    body_grid->setRowStretch(0, 1);
    body_grid->setColumnStretch(0, 1);
    rows->addWidget(body, 2, 0);

    // Every change of the search text redraws, and so does Enter.
    connect(field, &QLineEdit::textChanged, this,
            guarded_command(QStringLiteral("Searching the library"), [this] { render_cards(); }));
    // Enter is useful even with the text unchanged: the redraw tests the files on disk again.
    connect(field, &QLineEdit::returnPressed, this,
            guarded_command(QStringLiteral("Searching the library"), [this] { render_cards(); }));
}

// The order matters: white space is collapsed and trimmed first, so the limit is not spent on
// blanks, and the test for empty text comes last. "  My \n clip " becomes "My clip", and a value
// of blanks alone ends up as "Unknown".
QString LibraryWindow::display_text(const QString& value, int limit) const {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = value;
    text.replace(spaces, QStringLiteral(" "));
    text = text.trimmed();
    if (hide_long_text_)
        text = shorten_display_text(text, limit);
    return or_unknown(text);
}

QString LibraryWindow::card_title_text(const DownloadRecord& record) const {
    return display_text(record.title, TITLE_LIMIT);
}

// A missing file wins over any stored status, and an empty status reads as STATUS_COMPLETED. The
// number of lines returned must stay equal to detail_lines in apply_card_layout.
QStringList LibraryWindow::card_detail_lines(const DownloadRecord& record, bool missing) const {
    const QString status =
        missing ? kLostStatus : (record.status.isEmpty() ? STATUS_COMPLETED : record.status);
    return {card_detail_line_1(record),
            QStringLiteral("Type: ") + or_unknown(record.file_type) + DETAIL_SEPARATOR +
                QStringLiteral("Resolution: ") + or_unknown(record.resolution) + DETAIL_SEPARATOR +
                QStringLiteral("Status: ") + status,
            QStringLiteral("URL: ") + display_text(record.url, URL_LIMIT)};
}

// The two text functions read hide_long_text_ whenever they are called, but wrap_text is a copy
// taken now. The layout must therefore be set again after each change of that flag.
void LibraryWindow::apply_card_layout() {
    CardLayout layout;
    layout.title = [this](const DownloadRecord& record) { return card_title_text(record); };
    layout.details = [this](const DownloadRecord& record, bool missing) {
        return card_detail_lines(record, missing);
    };
    layout.detail_lines = 3;
    layout.title_wrap = 920;
    layout.details_wrap = 980;
    layout.title_gap = 8;
    layout.stretch_buttons = true;
    // With the eight buttons of library_card_buttons this makes two full rows.
    layout.buttons_per_row = 4;
    layout.wrap_text = !hide_long_text_;
    list_->set_layout(layout);
}

// The query is trimmed and lowered here, as library_entry_matches requires. The rows returned are
// ascending and hold only until the library next changes.
QList<int> LibraryWindow::filtered_records() const {
    const QString query = search_entry_->text().trimmed().toLower();
    QList<int> rows;
    const QList<DownloadRecord>& history = library_.entries();
    rows.reserve(history.size());
    for (int i = 0; i < history.size(); ++i) {
        if (library_entry_matches(history[i], query))
            rows << i;
    }
    return rows;
}

// Synchronising comes before filtering because it can change a status, and the status is part of
// the search text. Filtering first could show or hide cards by outdated words.
void LibraryWindow::render_cards() {
    // The synchronisation's file test also decides each card's look.
    QList<bool> missing;
    {
        // A status the synchronisation changes is drawn by this redraw.
        const QScopedValueRollback<bool> rendering(rendering_, true);
        // Entry signals raised by this call reach the follow methods, which return at once while
        // rendering_ is true. The inner block ends right after it, so the flag is back to its
        // former value before the cards are built.
        commands_.sync_history_file_statuses(&missing);
    }
    const QList<int> rows = filtered_records();
    QList<DownloadRecord> shown;
    QList<bool> shown_missing;
    QList<quint64> shown_ids;
    shown.reserve(rows.size());
    shown_ids.reserve(rows.size());
    shown_missing.reserve(rows.size());
    // Turns library rows into card rows. With rows 1 and 4 matching, card 0 takes entry 1 with its
    // id and missing flag, and card 1 takes entry 4. The three lists must stay in step.
    for (int i : rows) {
        shown << library_.at(i);
        shown_ids << library_.id_at(i);
        // value() gives false for an index past the end, so an entry without a test result is
        // drawn as present.
        shown_missing << missing.value(i);
    }
    list_->set_entries(shown, shown_missing, shown_ids);
    // One flag for each library entry, not for each card: five entries with rows 1 and 4 shown
    // give false, true, false, false, true. The follow methods compare this length with the
    // library's to notice that they are out of step.
    shown_ = QList<bool>(library_.size(), false);
    for (int i : rows)
        shown_[i] = true;
    update_summary();
}

// The lost count comes from the cards in the model, so under a search it covers the matches only,
// while the total is that of the whole library.
void LibraryWindow::update_summary() {
    const HistoryListModel* model = list_->model();
    const int shown = model->rowCount();
    int lost = 0;
    for (int row = 0; row < shown; ++row)
        lost += model->missing(row) ? 1 : 0;
    const QString lost_phrase = lost == 1 ? QStringLiteral("1 item marked File lost.")
                                          : QStringLiteral("%1 items marked File lost.").arg(lost);
    const QString mode =
        hide_long_text_ ? QStringLiteral("Long text hidden.") : QStringLiteral("Full text shown.");
    // Trimmed as for the filter, but with its case kept, because the user reads it back in the
    // summary.
    const QString query = search_entry_->text().trimmed();
    const qsizetype total = library_.size();
    // The query, the lost phrase and the mode go into one arg() call, which fills all three places
    // in a single pass. With separate calls, a search for "%4" would have its own text replaced by
    // the lost phrase.
    if (query.isEmpty())
        summary_text_ =
            QStringLiteral("Showing all %1 saved downloads. %2 %3").arg(total).arg(lost_phrase, mode);
    else
        summary_text_ = QStringLiteral("Showing %1 of %2 downloads for '%3'. %4 %5")
                            .arg(shown)
                            .arg(total)
                            .arg(query, lost_phrase, mode);
    summary_label_->setText(summary_text_);
}

// The entry at `row` itself is not counted, so the result serves both as the place of an existing
// card and as the place to insert a new one. With flags true, false, true, true, row 3 gives 2.
// `row` must lie between 0 and the length of shown_.
int LibraryWindow::shown_position(int row) const {
    return static_cast<int>(std::count(shown_.cbegin(), shown_.cbegin() + row, true));
}

void LibraryWindow::follow_added(int row) {
    if (rendering_ || closing_)
        return;
    // The signal is handled with the entry already in the library, so the library must be exactly
    // one longer than shown_. A row equal to the old length is valid and means appended at the
    // end. Anything else means the flags no longer fit, and a full redraw rebuilds them.
    if (row < 0 || row > shown_.size() || shown_.size() + 1 != library_.size()) {
        render_cards();
        return;
    }
    const DownloadRecord& record = library_.at(row);
    const bool matches = library_entry_matches(record, search_entry_->text().trimmed().toLower());
    // The flag is inserted even when the entry does not match; otherwise every later row would
    // point at its neighbour's flag.
    shown_.insert(row, matches);
    if (matches)
        list_->insert_entry(shown_position(row), record, record_is_missing(record), library_.id_at(row));
    // Needed without a new card too, since the total has grown.
    update_summary();
}

void LibraryWindow::follow_removed(int row) {
    if (rendering_ || closing_)
        return;
    // Here the entry has already left the library, which must be exactly one shorter than shown_.
    if (row < 0 || row >= shown_.size() || shown_.size() - 1 != library_.size()) {
        render_cards();
        return;
    }
    // The entry can no longer be read, so its old flag is the only sign of whether it had a card.
    // Flag and card position are both taken before removeAt shifts the rows behind it.
    const bool was_shown = shown_[row];
    const int position = shown_position(row);
    shown_.removeAt(row);
    if (was_shown)
        list_->remove_entry(position);
    update_summary();
}

void LibraryWindow::follow_replaced(int row) {
    if (rendering_ || closing_)
        return;
    if (row < 0 || row >= shown_.size() || shown_.size() != library_.size()) {
        render_cards();
        return;
    }
    // A change can move an entry into or out of the search. It is replaced if it matched before
    // and still does, inserted if it matches only now, removed if it no longer matches, and left
    // alone if it never had a card.
    const DownloadRecord& record = library_.at(row);
    const bool matches = library_entry_matches(record, search_entry_->text().trimmed().toLower());
    const int position = shown_position(row);
    if (matches && shown_[row])
        list_->replace_entry(position, record, record_is_missing(record));
    else if (matches)
        list_->insert_entry(position, record, record_is_missing(record), library_.id_at(row));
    else if (shown_[row])
        list_->remove_entry(position);
    // Set only after the branches above, which need to know whether a card was there before the
    // change.
    shown_[row] = matches;
    update_summary();
}

void LibraryWindow::clear_search() {
    // Emptying the box redraws through its change signal; an already empty box redraws here.
    if (search_entry_->text().isEmpty())
        render_cards();
    else
        search_entry_->clear();
}

void LibraryWindow::toggle_long_text() {
    hide_long_text_ = !hide_long_text_;
    toggle_button_->setText(hide_long_text_ ? QStringLiteral("Show full text")
                                            : QStringLiteral("Hide long text"));
    // Hands the flipped flag to the list as wrap_text before the cards are built again.
    apply_card_layout();
    // Texts changed on every card: start afresh rather than compare.
    list_->set_entries({}, {});
    // Must follow the emptying: until it runs, shown_ still marks cards that the list no longer
    // has.
    render_cards();
}

// `row` counts cards in the results, not library entries, so the record and the id are read from
// the list's model.
void LibraryWindow::run_card_button(int row, const QString& id) {
    if (row < 0 || row >= list_->model()->rowCount())
        return;
    // A copy, so the command has the record to work with even if it changes the library or the
    // cards while running. Commands that act on the entry itself get its id, which does not shift
    // as rows do.
    const DownloadRecord record = list_->model()->record(row);
    const quint64 entry = list_->model()->entry_id(row);
    if (id == QLatin1String("play"))
        play ? play(record) : commands_.open_player_window(entry);
    else if (id == QLatin1String("open_file"))
        commands_.open_record_file(record.filepath, this);
    else if (id == QLatin1String("open_folder"))
        controller_.open_folder(record.filepath);
    else if (id == QLatin1String("copy_url"))
        commands_.copy_record_url(entry, this);
    else if (id == QLatin1String("redownload"))
        commands_.redownload_record(record);
    else if (id == QLatin1String("find_file"))
        commands_.find_record_file(entry, this);
    else if (id == QLatin1String("remove"))
        commands_.remove_record_from_history(entry, this);
    else if (id == QLatin1String("delete"))
        commands_.delete_record_file(entry, this);
}

// The flag is set before the signal, so library changes made by whoever answers closing() no
// longer touch the cards, and a second close event does not emit it again.
void LibraryWindow::close_library() {
    if (closing_)
        return;
    closing_ = true;
    emit closing();
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    // Comes before the event is accepted, so closing() goes out while the window still exists.
    close_library();
    event->accept(); // destroyed by WA_DeleteOnClose
}

} // namespace vexlo
