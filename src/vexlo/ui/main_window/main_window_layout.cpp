// The main window's widgets and menu bar, built once at start-up.
#include "vexlo/core/constants.h"
#include "vexlo/ui/engine_window/engine_controller.h"
#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/ui/main_window/cookie_commands.h"
#include "vexlo/ui/main_window/download_flow.h"
#include "vexlo/ui/main_window/history_view.h"
#include "vexlo/ui/main_window/log_pane.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/url_entry.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/options_controller.h"
#include "vexlo/ui/queue_window/queue_controller.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/widgets/bound_widgets.h"

#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vexlo {

namespace {

// Builds the window's widget tree and menu bar in code, with small helpers below and one builder
// per card. The builders keep in ui_ the widgets that other code needs later, and tie labels,
// fields and combos to the texts in vars_, so a change of text reaches the screen without touching
// the widget. Commands run through guarded(), under a name the user can recognise. The members
// that the builders use directly, such as vars_ and preview_, must exist before building starts;
// those named inside command lambdas are read when the command runs.
constexpr Qt::Alignment TOP_LEFT = Qt::AlignLeft | Qt::AlignTop;

// Creating the layout with the panel as parent installs it there, so the panel owns it and the
// caller gets a plain pointer for filling it. Spacing starts at zero, which makes the gaps in the
// builders the explicit ones: addSpacing, a minimum row height, or a spacing the caller sets
// afterwards.
template <typename Layout> Layout* padded(QWidget* panel, int horizontal, int vertical) {
    auto* layout = new Layout(panel);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(0);
    return layout;
}

// The label has no parent yet; it gets one when the caller adds it to an installed layout. Without
// a name the object name stays empty, which suits texts that nothing looks up.
ThemedLabel* label(StyleName style, const QString& text, int wrap = 0, const char* name = nullptr) {
    auto* widget = new ThemedLabel(style, text, wrap);
    if (name)
        widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label whose text follows a bound text.
ThemedLabel* bound_label(StyleName style, BoundText* text, int wrap, const char* name) {
    // Starts with the current text, so the label has its content before the first change. The
    // bound text is dereferenced here and must not be null.
    auto* widget = label(style, text->get(), wrap, name);
    bind_label(widget, text);
    return widget;
}

// A card: a Card panel with a title, a muted line and one control, stacked.
QWidget* sidebar_card(const QString& title, const QString& note, int wrap, int note_below, QWidget* control) {
    // Adding the control to the card's layout hands it to the card, so the caller must not delete
    // it. The two labels keep their own size at the top left, while the control is added without
    // alignment and fills the card's width.
    auto* card = new ThemedPanel(StyleName::Card);
    auto* column = padded<QVBoxLayout>(card, 14, 14);
    column->addWidget(label(StyleName::CardTitle, title), 0, TOP_LEFT);
    column->addSpacing(6);
    column->addWidget(label(StyleName::Muted, note, wrap), 0, TOP_LEFT);
    column->addSpacing(note_below);
    column->addWidget(control);
    return card;
}

// A command run through the window's guard, which reports a failure under `what`.
std::function<void()> guarded_command(VexloApp* app, const QString& what, std::function<void()> command) {
    // The lambda owns copies of the name and the command, so it can outlive the call that made it.
    // The window is held as a plain pointer: connections made with it use the window as their
    // context or lie inside it, which ends them with the window.
    return [app, what, command = std::move(command)] { app->guarded(what, command); };
}

// The button's text doubles as the name under which a failure is reported, so renaming a button
// also changes that report. The window is the connection's context object, so Qt drops the
// connection when the window is destroyed.
ThemedButton* command_button(VexloApp* app, StyleName style, const QString& text, const char* name,
                             std::function<void()> command) {
    auto* widget = new ThemedButton(style, text);
    widget->setObjectName(QLatin1String(name));
    QObject::connect(widget, &QPushButton::clicked, app, guarded_command(app, text, std::move(command)));
    return widget;
}

// The accessible name is needed because the combo has no visible label of its own to describe it
// to a screen reader.
ThemedCombo* choice_combo(const char* name, const QString& accessible, const QStringList& items,
                          BoundText* text) {
    auto* widget = new ThemedCombo;
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessible);
    Theme::instance().style_widget(widget, StyleName::Combo);
    // Filled before it is bound: QComboBox makes the first item of an empty box current, and in
    // this order that change happens before the bound text is tied to the box.
    widget->addItems(items);
    bind_combo(widget, text);
    return widget;
}

// The caller creates the field, so a subclass such as UrlEntry can be set up here too. The same
// pointer comes back typed as QLineEdit, which hides the subclass's own signals.
QLineEdit* bound_field(QLineEdit* widget, const char* name, const QString& accessible, BoundText* text) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessible);
    Theme::instance().style_widget(widget, StyleName::Field);
    widget->setTextMargins(8, 4, 8, 4);
    bind_line_edit(widget, text);
    return widget;
}

} // namespace

// Creates the shell first, since it supplies the row that takes the sidebar and then the main
// column, left to right. The main column's cards are added from top to bottom with their gaps
// between them.
void VexloApp::_build_ui() {
    Theme::instance().style_widget(this, StyleName::Window);
    setAutoFillBackground(true);
    QHBoxLayout* shell_row = build_shell();
    build_sidebar(*shell_row);
    QVBoxLayout* rows = build_main_column(*shell_row);
    rows->addWidget(build_hero_card());
    rows->addSpacing(14);
    rows->addWidget(build_controls_card());
    rows->addSpacing(14);
    rows->addWidget(build_info_row());
    rows->addSpacing(14);
    // The one row with a stretch factor: extra window height goes to the library list, while the
    // cards above and the footer keep their preferred height.
    rows->addWidget(build_dashboard_card(), 1);
    rows->addSpacing(12);
    rows->addWidget(build_footer());
    // Comes last because the preview label and its connection to preview_image_changed are made in
    // build_info_row(); a placeholder announced before that would have no label to reach.
    show_preview_placeholder(QStringLiteral("Preview"));
}

QHBoxLayout* VexloApp::build_shell() {
    // Shell: the sidebar column and the growing main column. On a screen smaller than the layout
    // needs, the shell scrolls in the window instead of squeezing its rows into each other.
    ui_.shell = new ThemedPanel(StyleName::Shell);
    ui_.shell->setObjectName(QStringLiteral("shell"));
    // A row of the two columns (not a grid: a grid would count the main column's preferred height
    // as its least, and the page would scroll where the column fits).
    auto* shell_row = padded<QHBoxLayout>(ui_.shell, 18, 18);
    setCentralWidget(scrolled_page(ui_.shell));
    // Replaces the zero spacing set by padded(). The gap between the two columns thus equals the
    // 18 pixel margin around them.
    shell_row->setSpacing(18);
    return shell_row;
}

// Fills the left column and leaves the row's remaining width to the main column, which is added
// after it with a stretch of 1.
void VexloApp::build_sidebar(QHBoxLayout& shell_row) {
    ui_.sidebar = new ThemedPanel(StyleName::Sidebar);
    ui_.sidebar->setObjectName(QStringLiteral("sidebar"));
    // Left alignment limits the width alone: the sidebar keeps its preferred width and still spans
    // the full height of the row.
    shell_row.addWidget(ui_.sidebar, 0, Qt::AlignLeft);
    // The strut below subtracts these side margins: 254 of content plus 2 * 18 gives the 290 of
    // the whole column. Change the margin and the strut together.
    auto* side = padded<QVBoxLayout>(ui_.sidebar, 18, 18);
    // The sidebar column is at least 290 wide (a least width of the layout's own, which an
    // explicit minimum of the sidebar would replace: its texts could then be cut).
    side->addStrut(290 - 2 * 18);
    side->addWidget(label(StyleName::SidebarTitle, APP_NAME, 0, "sidebar_title"), 0, TOP_LEFT);
    side->addSpacing(6);
    side->addWidget(label(StyleName::Muted,
                          QStringLiteral("Fast yt-dlp downloads with history, progress, and a clean menu."),
                          230),
                    0, TOP_LEFT);
    side->addSpacing(18);

    ui_.theme_combo = choice_combo("theme_combo", QStringLiteral("Theme"), profile_names(), vars_.theme_var);
    // QComboBox emits activated for a choice made by the user, not for an index set by the
    // program. A theme set elsewhere can therefore update this box without running change_theme()
    // again.
    connect(ui_.theme_combo, &QComboBox::activated, this,
            guarded_command(this, QStringLiteral("Changing the theme"), [this] { change_theme(); }));
    side->addWidget(sidebar_card(QStringLiteral("Style mode"),
                                 QStringLiteral("normal / youtube / gamer / other / anime"), 220, 12,
                                 ui_.theme_combo));
    side->addSpacing(12);
    side->addWidget(sidebar_card(QStringLiteral("Download library"),
                                 QStringLiteral("Open thumbnails, search, and file recovery tools."), 220, 10,
                                 command_button(this, StyleName::Ghost, QStringLiteral("Open library"),
                                                "sidebar_library_button", [this] { open_library_page(); })));
    side->addSpacing(12);
    side->addWidget(sidebar_card(QStringLiteral("Command mode"),
                                 QStringLiteral("Open a ready-to-use yt-dlp command window."), 230, 10,
                                 command_button(this, StyleName::Ghost, QStringLiteral("Open console"),
                                                "console_button", [this] { open_console(); })));
    // Takes the height left over, so the cards stay together at the top instead of spreading down
    // the column.
    side->addStretch(1);
}

// The panel has no margins because the shell already supplies the outer margin and the gap to the
// sidebar. The returned layout is what _build_ui() fills with cards.
QVBoxLayout* VexloApp::build_main_column(QHBoxLayout& shell_row) {
    ui_.main = new ThemedPanel(StyleName::Shell);
    ui_.main->setObjectName(QStringLiteral("main"));
    shell_row.addWidget(ui_.main, 1);
    return padded<QVBoxLayout>(ui_.main, 0, 0);
}

// The texts sit in a panel of their own that takes the row's whole stretch. The spacing after it
// adds to the card's margin, so 18 + 20 = 38 pixels stay free on the right.
QWidget* VexloApp::build_hero_card() {
    auto* hero = new ThemedPanel(StyleName::Card);
    auto* hero_row = padded<QHBoxLayout>(hero, 20, 20);
    auto* hero_text = new ThemedPanel(StyleName::Card);
    auto* hero_lines = padded<QVBoxLayout>(hero_text, 0, 0);
    hero_lines->addWidget(label(StyleName::HeroTitle, QStringLiteral("Vexlo downloader")), 0, TOP_LEFT);
    hero_lines->addSpacing(8);
    hero_lines->addWidget(
        label(StyleName::Muted,
              QStringLiteral("Paste a URL, preview the video, and download with live progress "
                             "and a saved library."),
              880),
        0, TOP_LEFT);
    hero_lines->addSpacing(8);
    hero_lines->addWidget(
        label(StyleName::CardTitle, QStringLiteral("Menu: File / Edit / View / Tools / Help")), 0, TOP_LEFT);
    hero_row->addWidget(hero_text, 1);
    hero_row->addSpacing(18);
    return hero;
}

// Lays the card out on a grid of four columns with equal stretch. Widgets use the even rows 0 to
// 14 and the odd rows 1 to 13 are empty rows whose minimum height forms the gap, because the
// vertical spacing is zero. A row inserted in between means renumbering the rows below it and
// keeping this alternation.
QWidget* VexloApp::build_controls_card() {
    auto* controls = new ThemedPanel(StyleName::Card);
    controls->setObjectName(QStringLiteral("controls_card"));
    auto* grid = padded<QGridLayout>(controls, 20, 20);
    grid->setHorizontalSpacing(10);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    auto gap_row = [grid](int row, int height) { grid->setRowMinimumHeight(row, height); };
    grid->addWidget(label(StyleName::CardTitle, QStringLiteral("YouTube URL")), 0, 0, 1, 4, TOP_LEFT);
    gap_row(1, 8);
    // Kept under its own type because the connections below need UrlEntry's signals, which the
    // QLineEdit pointer in ui_ does not offer.
    auto* url_box = new UrlEntry;
    ui_.url_entry = bound_field(url_box, "url_entry", QStringLiteral("YouTube URL"), vars_.url_var);
    // One function object is copied into both connections below, so gaining focus and releasing
    // the mouse button lead to the same handler and report a failure under the same name.
    auto url_hook = guarded_command(this, QStringLiteral("Pasting the copied link"),
                                    [this] { _handle_url_entry_click(); });
    connect(url_box, &UrlEntry::focus_gained_by_user, this, url_hook);
    connect(url_box, &UrlEntry::left_button_released, this, url_hook);
    connect(url_box, &QLineEdit::returnPressed, this,
            guarded_command(this, QStringLiteral("Preview"), [this] { preview_video(); }));
    // The lambda reads download_flow_ when the signal arrives, so this connection does not need
    // the object to exist while the widgets are built.
    connect(url_box, &UrlEntry::queue_requested, this,
            guarded_command(this, QStringLiteral("Add to download queue"),
                            [this] { download_flow_->add_to_queue(); }));
    grid->addWidget(ui_.url_entry, 2, 0, 1, 4);
    gap_row(3, 8);
    grid->addWidget(bound_label(StyleName::Muted, vars_.clipboard_var, 980, "clipboard_label"), 4, 0, 1, 4,
                    TOP_LEFT);
    gap_row(5, 14);
    ui_.format_combo =
        choice_combo("format_combo", QStringLiteral("Format"), FORMAT_OPTIONS, vars_.format_var);
    // Reacts to the user's pick alone; code that sets format_var itself must call
    // refresh_speed_options() if the speeds have to follow.
    connect(
        ui_.format_combo, &QComboBox::activated, this,
        guarded_command(this, QStringLiteral("Choosing the format"), [this] { refresh_speed_options(); }));
    ui_.resolution_combo = choice_combo("resolution_combo", QStringLiteral("Resolution"), RESOLUTION_OPTIONS,
                                        vars_.resolution_var);
    // Starts without items, unlike the format and resolution boxes, whose lists are constants. The
    // speeds on offer depend on the chosen format, so they cannot be fixed here.
    ui_.speed_combo = choice_combo("speed_combo", QStringLiteral("Speed"), {}, vars_.speed_var);
    grid->addWidget(ui_.format_combo, 6, 0);
    grid->addWidget(ui_.resolution_combo, 6, 1);
    grid->addWidget(ui_.speed_combo, 6, 2);
    grid->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Paste URL"), "paste_button",
                                   [this] { use_clipboard_url(true); }),
                    6, 3);
    gap_row(7, 10);
    // Placed in column 3 so that it stands right under the Paste URL button; the other three
    // columns of this row stay empty.
    grid->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Preview"), "preview_button",
                                   [this] { preview_video(); }),
                    8, 3);
    gap_row(9, 14);
    grid->addWidget(label(StyleName::Muted, QStringLiteral("Download folder")), 10, 0, 1, 4, TOP_LEFT);
    gap_row(11, 6);
    grid->addWidget(build_folder_row(), 12, 0, 1, 4);
    gap_row(13, 14);
    grid->addWidget(build_action_row(), 14, 0, 1, 4);
    return controls;
}

// A panel without margins, so its contents line up with the card's other rows. The field has the
// stretch and grows with the window, while the Browse button keeps its preferred width.
QWidget* VexloApp::build_folder_row() {
    auto* folder_row = new ThemedPanel(StyleName::Card);
    auto* folder_line = padded<QHBoxLayout>(folder_row, 0, 0);
    folder_line->setSpacing(10);
    ui_.destination_entry = bound_field(new ThemedField, "destination_entry",
                                        QStringLiteral("Download folder"), vars_.destination_var);
    folder_line->addWidget(ui_.destination_entry, 1);
    folder_line->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Browse"), "browse_button",
                                          [this] { pick_destination(); }));
    return folder_row;
}

// Repeats the card grid's four equally stretched columns and its spacing of 10, so the buttons
// follow the columns of the rows above. Only the download button is kept in ui_; the others need
// no access after they are connected.
QWidget* VexloApp::build_action_row() {
    auto* action_row = new ThemedPanel(StyleName::Card);
    auto* actions = padded<QGridLayout>(action_row, 0, 0);
    actions->setHorizontalSpacing(10);
    ui_.download_button = command_button(this, StyleName::Accent, QStringLiteral("Start download"),
                                         "download_button", [this] { start_download(); });
    actions->addWidget(ui_.download_button, 0, 0);
    actions->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Open library"),
                                      "library_button", [this] { open_library_page(); }),
                       0, 1);
    actions->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Save defaults"),
                                      "save_defaults_button", [this] { save_defaults(true); }),
                       0, 2);
    actions->addWidget(command_button(this, StyleName::Ghost, QStringLiteral("Open folder"),
                                      "open_folder_button", [this] { open_download_directory(); }),
                       0, 3);
    for (int column = 0; column < 4; ++column)
        actions->setColumnStretch(column, 1);
    return action_row;
}

QWidget* VexloApp::build_info_row() {
    // The preview card and the download status card, side by side.
    auto* info = new ThemedPanel(StyleName::Shell);
    auto* info_row = padded<QHBoxLayout>(info, 0, 0);
    info_row->setSpacing(16);
    // Both cards get a stretch of 1, so neither is favoured when the row is wider than their
    // contents need.
    info_row->addWidget(build_preview_card(), 1);
    info_row->addWidget(build_status_card(), 1);
    return info;
}

// The picture stands in column 0 and the texts in column 1, which alone has a stretch factor and
// so receives the extra width.
QWidget* VexloApp::build_preview_card() {
    auto* preview_card = new ThemedPanel(StyleName::Card);
    auto* preview_grid = padded<QGridLayout>(preview_card, 18, 18);
    preview_grid->setHorizontalSpacing(16);
    preview_grid->setColumnStretch(1, 1);
    preview_grid->addWidget(label(StyleName::CardTitle, QStringLiteral("Video preview")), 0, 0, 1, 2,
                            TOP_LEFT);
    preview_grid->setRowMinimumHeight(1, 12);
    ui_.preview_thumb = new QLabel;
    ui_.preview_thumb->setObjectName(QStringLiteral("preview_thumb"));
    ui_.preview_thumb->setAccessibleName(QStringLiteral("Video preview"));
    // A fixed size keeps the card steady when a picture arrives or is cleared. The label does not
    // scale its contents, so an image has to be fitted to 320 x 180 beforehand; a larger one is
    // cut off at the right and bottom.
    ui_.preview_thumb->setFixedSize(320, 180);
    ui_.preview_thumb->setAlignment(TOP_LEFT);
    preview_grid->addWidget(ui_.preview_thumb, 2, 0, TOP_LEFT);
    // The signal carries no picture here: the handler reads the current one from images_, so that
    // must be updated before the signal is emitted. When there is none, an empty pixmap clears the
    // label. The label is the context object, so the connection ends with it and the lambda cannot
    // run on a deleted label.
    connect(preview_, &PreviewFlow::preview_image_changed, ui_.preview_thumb, [this] {
        ui_.preview_thumb->setPixmap(images_.preview_image ? QPixmap::fromImage(*images_.preview_image)
                                                           : QPixmap());
    });
    auto* preview_text = new ThemedPanel(StyleName::Card);
    auto* preview_lines = padded<QVBoxLayout>(preview_text, 0, 0);
    preview_lines->addWidget(
        bound_label(StyleName::HeroValue, vars_.preview_title_var, 560, "preview_title_label"), 0, TOP_LEFT);
    preview_lines->addSpacing(8);
    preview_lines->addWidget(bound_label(StyleName::Muted, vars_.preview_meta_var, 560, "preview_meta_label"),
                             0, TOP_LEFT);
    preview_lines->addStretch(1);
    preview_grid->addWidget(preview_text, 2, 1);
    return preview_card;
}

// Stacks the progress text, timing, bar, statistics and log. The texts of progress and timing
// follow their bound texts, while the bar, the statistics label and the log are kept in ui_ to be
// updated directly.
QWidget* VexloApp::build_status_card() {
    Theme& theme = Theme::instance();
    auto* status_card = new ThemedPanel(StyleName::Card);
    auto* status_column = padded<QVBoxLayout>(status_card, 18, 18);
    status_column->addWidget(label(StyleName::CardTitle, QStringLiteral("Download status")), 0, TOP_LEFT);
    status_column->addSpacing(8);
    status_column->addWidget(bound_label(StyleName::HeroValue, vars_.progress_var, 560, "progress_label"), 0,
                             TOP_LEFT);
    status_column->addSpacing(8);
    status_column->addWidget(bound_label(StyleName::Muted, vars_.timing_var, 560, "timing_label"), 0,
                             TOP_LEFT);
    status_column->addSpacing(10);
    ui_.progress_bar = new QProgressBar;
    ui_.progress_bar->setObjectName(QStringLiteral("progress_bar"));
    ui_.progress_bar->setAccessibleName(QStringLiteral("Download progress"));
    ui_.progress_bar->setOrientation(Qt::Horizontal);
    // Values are whole percentages. The bar draws no text of its own, since the progress label
    // above it already tells the state in words.
    ui_.progress_bar->setRange(0, 100);
    ui_.progress_bar->setValue(0);
    ui_.progress_bar->setTextVisible(false);
    ui_.progress_bar->setFixedHeight(16);
    theme.style_widget(ui_.progress_bar, StyleName::Progress);
    status_column->addWidget(ui_.progress_bar);
    status_column->addSpacing(10);
    // Not bound to a text in vars_, so it shows the idle text until code sets the label itself.
    ui_.stats_label = label(StyleName::Muted, STATS_IDLE, 0, "stats_label");
    status_column->addWidget(ui_.stats_label, 0, TOP_LEFT);
    status_column->addSpacing(10);
    // Nine lines preferred, with an inner margin of 12. With a line spacing of 16 and the frame of
    // 1 set below, the preferred height is 9 * 16 + 24 + 2 + 4 = 174 pixels, and the least height,
    // for three lines, is 48 + 24 + 2 + 4 = 78.
    ui_.log_text = new LogPane(9, 12);
    ui_.log_text->setObjectName(QStringLiteral("log_text"));
    ui_.log_text->setAccessibleName(QStringLiteral("Progress log"));
    theme.style_widget(ui_.log_text, StyleName::LogPane);
    ui_.log_text->setFrameShape(QFrame::Box);
    ui_.log_text->setFrameShadow(QFrame::Plain);
    ui_.log_text->setLineWidth(1);
    ui_.log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines break between words alone, so a long unbroken piece such as a link or a path stays
    // whole and can run past the right edge.
    ui_.log_text->setWordWrapMode(QTextOption::WordWrap);
    ui_.log_text->setPlainText(LOG_INTRO);
    // Read-only stops the user's typing, not the program: append_log_lines() writes through a
    // cursor on the document, which this setting does not affect.
    ui_.log_text->setReadOnly(true);
    status_column->addWidget(ui_.log_text);
    // Takes the card's spare height, so the log stays at its preferred height when the preview
    // card beside it is taller.
    status_column->addStretch(1);
    return status_card;
}

// Row 0 holds the title, row 1 is the 12 pixel gap and row 2, with the stretch, gives the list the
// height that _build_ui() grants this card.
QWidget* VexloApp::build_dashboard_card() {
    auto* dashboard = new ThemedPanel(StyleName::Card);
    dashboard->setObjectName(QStringLiteral("dashboard_card"));
    auto* dashboard_grid = padded<QGridLayout>(dashboard, 18, 18);
    dashboard_grid->addWidget(label(StyleName::CardTitle, QStringLiteral("Download library")), 0, 0,
                              TOP_LEFT);
    dashboard_grid->setRowMinimumHeight(1, 12);
    ui_.history_host = new ThemedPanel(StyleName::Card);
    ui_.history_host->setObjectName(QStringLiteral("history_host"));
    auto* host_grid = padded<QGridLayout>(ui_.history_host, 0, 0);
    // Creates ui_.history_list as a side effect. The mouse wheel registration at the end of this
    // method dereferences that member, so it has to stay after this line.
    host_grid->addWidget(build_history_list(), 0, 0);
    host_grid->setRowStretch(0, 1);
    host_grid->setColumnStretch(0, 1);
    dashboard_grid->addWidget(ui_.history_host, 2, 0);
    dashboard_grid->setRowStretch(2, 1);
    dashboard_grid->setColumnStretch(0, 1);
    register_mousewheel_scope(ui_.history_host, ui_.history_list->view());
    return dashboard;
}

// The list receives callbacks instead of fixed values: colours and thumbnails are asked for when
// it needs them, so a change of theme or a newly loaded picture needs no rebuilt list. The
// callbacks refer to the window, which must outlive the list.
QWidget* VexloApp::build_history_list() {
    Theme& theme = Theme::instance();
    ui_.history_list = new HistoryList(
        dashboard_card_buttons(), [] { return card_palette(); },
        [this](const DownloadRecord& record) { return history_thumbnail(record); });
    ui_.history_list->setObjectName(QStringLiteral("history_list"));
    ui_.history_list->set_thumbnail_lookup(
        [this](const DownloadRecord& record) { return images_.known_history_thumbnail(record); });
    // A scroll bar that is shown permanently keeps the width for the cards the same whether the
    // list is short or long; otherwise they would be laid out anew when the bar appears.
    ui_.history_list->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theme.style_widget(ui_.history_list->view(), StyleName::ListArea);
    theme.style_widget(ui_.history_list->empty_card(), StyleName::Card);
    theme.track_pulsing(ui_.history_list->view()->viewport(),
                        [list = ui_.history_list] { return list->pulsing_region(); });
    // The ids compared below must match those given by dashboard_card_buttons(); an id not listed
    // here does nothing. The inner lambda borrows the row and the id by reference, so it relies on
    // guarded() running it before this handler returns.
    connect(ui_.history_list, &HistoryList::button_activated, this, [this](int row, const QString& id) {
        guarded(QStringLiteral("The card action"), [&] {
            // The row is checked against the model as it is now, so a number that no longer has an
            // entry is ignored instead of reading past the end.
            if (row < 0 || row >= ui_.history_list->model()->rowCount())
                return;
            // A copy, because an action may open a message box, and events handled meanwhile can
            // change the model's rows.
            const DownloadRecord record = ui_.history_list->model()->record(row);
            if (id == QLatin1String("play"))
                open_player_window(ui_.history_list->model()->entry_id(row));
            else if (id == QLatin1String("open_file"))
                entry_actions_->open_record_file(record.filepath, this);
            else if (id == QLatin1String("open_folder"))
                controller_->open_folder(record.filepath);
            else if (id == QLatin1String("library"))
                open_library_page();
        });
    });
    return ui_.history_list;
}

// The status line sits at the left and the summary at the right, with a stretch between them that
// absorbs the free width.
QWidget* VexloApp::build_footer() {
    auto* footer = new ThemedPanel(StyleName::Footer);
    footer->setObjectName(QStringLiteral("footer"));
    auto* footer_row = padded<QHBoxLayout>(footer, 18, 14);
    // A long status line is cut to the room the footer's summary leaves it, never drawn under it.
    ThemedLabel* status = bound_label(StyleName::Status, vars_.status_var, 0, "status_label");
    // The status label is made with a wrap of 0 and cut short instead, so a long message does not
    // make the footer taller.
    status->set_elided(true);
    // Connected after bound_label() has bound the text. Qt runs slots in the order they were
    // connected, so a binding through this same signal puts the new text in place before the cut
    // is worked out.
    connect(vars_.status_var, &BoundText::changed, status, &ThemedLabel::refresh_elision);
    footer_row->addWidget(status, 0, Qt::AlignLeft);
    footer_row->addStretch(1);
    footer_row->addWidget(bound_label(StyleName::Muted, vars_.footer_var, 0, "footer_label"), 0,
                          Qt::AlignRight);
    return footer;
}

// Fills the menus through two local helpers. While it runs it already calls preview_ and
// cookie_commands_ and reads theme_var, so these must exist by then; objects used inside the
// entries' lambdas are needed only once the entry is chosen.
void VexloApp::build_menu_bar() {
    ui_.menu_bar = new QMenuBar(this);
    ui_.menu_bar->setObjectName(QStringLiteral("menu_bar"));
    setMenuBar(ui_.menu_bar);

    auto cascade = [this](const QString& title) {
        QMenu* menu = ui_.menu_bar->addMenu(title);
        menu->setTearOffEnabled(false);
        return menu;
    };
    // The entry's text is also the name in a failure report. The inner lambda copies the text and
    // the command, because the helper's own arguments are gone by the time the user picks the
    // entry. The action is returned for callers that set it up further.
    auto entry = [this](QMenu* menu, const QString& text, std::function<void()> command) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, text, command] { guarded(text, command); });
        return action;
    };

    QMenu* file = cascade(QStringLiteral("File"));
    entry(file, QStringLiteral("Open directory"), [this] { open_download_directory(); });
    entry(file, QStringLiteral("Open app data"), [this] { open_app_data_directory(); });
    file->addSeparator();
    entry(file, QStringLiteral("Export downloads"), [this] { export_downloads(); });
    entry(file, QStringLiteral("Import downloads"), [this] { import_downloads(); });
    file->addSeparator();
    entry(file, QStringLiteral("Exit"), [this] { on_close(); });

    QMenu* edit = cascade(QStringLiteral("Edit"));
    entry(edit, QStringLiteral("Paste copied URL"), [this] { use_clipboard_url(true); });
    entry(edit, QStringLiteral("Copy current URL"), [this] { copy_current_url(); });
    entry(edit, QStringLiteral("Clear URL box"), [this] { clear_url_entry(); });
    edit->addSeparator();
    entry(edit, QStringLiteral("Save defaults"), [this] { save_defaults(true); });
    entry(edit, QStringLiteral("Clear progress log"), [this] { clear_progress_log(); });

    QMenu* view = cascade(QStringLiteral("View"));
    entry(view, QStringLiteral("Open download library"), [this] { open_library_page(); });
    // The theme is fetched at the moment of the click, so the window opens with the current theme
    // and not the one in use when the menu was built.
    entry(view, QStringLiteral("Download queue"), [this] { queue_commands_->open_window(this, _theme()); });
    entry(view, QStringLiteral("Refresh dashboard"), [this] { refresh_dashboard_view(); });
    entry(view, QStringLiteral("Open download folder"), [this] { open_download_directory(); });
    view->addSeparator();
    QMenu* themes = view->addMenu(QStringLiteral("Theme"));
    themes->setTearOffEnabled(false);
    ui_.theme_actions = new QActionGroup(themes);
    // Marking one entry clears the mark of the previous one, and clicking the marked entry does
    // not unmark it.
    ui_.theme_actions->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const QString& name : profile_names()) {
        QString title = name;
        // Changes the shown title alone: "gamer" appears as "Gamer", while the action's data and
        // its command keep "gamer". Indexing the first character requires that no profile name is
        // empty.
        title[0] = title[0].toUpper();
        QAction* action = entry(themes, title, [this, name] { set_theme_profile(name); });
        action->setCheckable(true);
        action->setData(name);
        ui_.theme_actions->addAction(action);
    }
    // The radio entries show the theme choice: the entry of that profile is marked, none for a
    // name the table does not know.
    auto mark_theme = [this](const QString& value) {
        // setChecked() does not emit triggered, so moving the mark does not call
        // set_theme_profile() and cannot start a loop of theme changes.
        for (QAction* action : ui_.theme_actions->actions())
            action->setChecked(action->data().toString() == value);
    };
    // Called once by hand because the signal connected next reports later changes, not the value
    // the text already has.
    mark_theme(vars_.theme_var->get());
    connect(vars_.theme_var, &BoundText::changed, this, mark_theme);

    QMenu* tools = cascade(QStringLiteral("Tools"));
    entry(tools, QStringLiteral("Preview current URL"), [this] { preview_video(); });
    entry(tools, QStringLiteral("Start download"), [this] { start_download(); });
    entry(tools, QStringLiteral("Cancel download"), [this] { download_flow_->cancel_download(); });
    entry(tools, QStringLiteral("Add to download queue"), [this] { download_flow_->add_to_queue(); });
    entry(tools, QStringLiteral("Download part..."), [this] { download_flow_->download_part(); });
    entry(tools, QStringLiteral("Download options..."), [this] { options_->open_window(this, _theme()); });
    // Enabled while a video's preview with formats is loaded.
    preview_->set_formats_action(entry(tools, QStringLiteral("Choose formats..."),
                                       [this] { preview_->open_formats_window(_theme()); }));
    entry(tools, QStringLiteral("Open CLI console"), [this] { open_console(); });
    tools->addSeparator();
    entry(tools, QStringLiteral("Stop video player"), [this] { controller_->stop_player(); });
    entry(tools, QStringLiteral("Open engine folder"), [this] { open_engine_directory(); });
    // The window that open_window() returns is passed on to the theme animator, so this entry
    // needs both objects when it is chosen.
    entry(tools, QStringLiteral("Update yt-dlp..."),
          [this] { theme_animator_->watch(engine_->open_window(this, _theme())); });
    QMenu* cookies = tools->addMenu(QStringLiteral("Cookies from browser"));
    cookies->setTearOffEnabled(false);
    // Runs during building, not on a click: the submenu gets its entries from cookie_commands_
    // here, and they are not added through the entry helper above.
    cookie_commands_->fill_menu(cookies);
    entry(tools, QStringLiteral("Set up Vexlo..."), [this] { open_setup_window(); });

    QMenu* help = cascade(QStringLiteral("Help"));
    entry(help, QStringLiteral("How to use Vexlo"), [this] { show_help_overview(); });
    help->addSeparator();
    entry(help, QStringLiteral("About Vexlo"), [this] { show_about_dialog(); });
}

} // namespace vexlo
