#include "vexlo/ui/main_window/history_view.h"

#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/ui/library_window/library_window.h"

#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/wheel_router.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTimer>

namespace vexlo {

QList<CardButtonSpec> dashboard_card_buttons() {
    return {{QStringLiteral("play"), QStringLiteral("Play now"), true, true},
            {QStringLiteral("open_file"), QStringLiteral("Open file"), false, true},
            {QStringLiteral("open_folder"), QStringLiteral("Open folder"), false, false},
            {QStringLiteral("library"), QStringLiteral("Library"), false, false}};
}

CardPalette card_palette() {
    const Theme& theme = Theme::instance();
    const ThemePalette& c = theme.colors();
    CardPalette p;
    p.card = theme.background(StyleName::Card);
    p.card_border = c.border;
    p.title = theme.foreground(StyleName::HeroValue);
    p.muted = theme.foreground(StyleName::Muted);
    p.accent = theme.background(StyleName::Accent);
    p.accent_hover = theme.background(StyleName::Accent, true);
    p.accent_text = theme.foreground(StyleName::Accent);
    p.ghost = theme.background(StyleName::Ghost);
    p.ghost_hover = theme.background(StyleName::Ghost, true);
    p.ghost_text = theme.foreground(StyleName::Ghost);
    p.ghost_border = c.border;
    p.disabled = theme.background(StyleName::Accent, false, false);
    p.disabled_text = theme.foreground(StyleName::Accent, false, false);
    p.focus = c.derived_accent;
    p.panel = c.panel;
    p.title_font = theme.font_for(StyleName::HeroValue);
    p.muted_font = theme.font_for(StyleName::Muted);
    p.button_font = theme.font_for(StyleName::Accent);
    return p;
}

std::optional<QImage> cached_history_thumbnail(const VexloApp& app, const DownloadRecord& record) {
    return app.images().known_history_thumbnail(record);
}

bool VexloApp::_history_matches_query(const DownloadRecord& record, const QString& query) {
    return library_entry_matches(record, query);
}

void VexloApp::open_library_page() {
    delete library_window_.data();
    auto* window = new LibraryWindow(this, *library_, images_, *controller_, *entry_actions_, _theme());
    library_window_ = window;
    connect(window, &LibraryWindow::closing, this, [this, window] {
        if (library_window_ == window)
            library_window_ = nullptr;
    });
    register_mousewheel_scope(window->findChild<QWidget*>(QStringLiteral("library_body")),
                              window->results()->view());
    window->render_cards();
    theme_animator_->watch(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->search_entry()->setFocus(Qt::OtherFocusReason);
}

void VexloApp::copy_record_url(quint64 id, QWidget* parent) {
    entry_actions_->copy_record_url(id, parent);
}

void VexloApp::remove_record_from_history(quint64 id, QWidget* parent) {
    entry_actions_->remove_record_from_history(id, parent);
}

void VexloApp::delete_record_file(quint64 id, QWidget* parent) {
    entry_actions_->delete_record_file(id, parent);
}

void VexloApp::find_record_file(quint64 id, QWidget* parent) {
    entry_actions_->find_record_file(id, parent);
}

void VexloApp::redownload_record(const DownloadRecord& record) {
    entry_actions_->redownload_record(record);
}

void VexloApp::_load_saved_url(const QString& url) {
    vars_.url_var->set(url);
    settings_.last_used_url = url;
    persist_settings();
    vars_.clipboard_var->set(QStringLiteral("A saved library URL was loaded into the downloader box."));
    vars_.status_var->set(QStringLiteral("Loaded the saved URL from the library."));
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A focus move made by the program: the URL box's clipboard assist does not run for it.
    QTimer::singleShot(50, this, [this] { focus_url_entry_quietly(); });
    if (looks_like_youtube_url(url))
        preview_video();
}

void VexloApp::open_player_window(quint64 id) {
    entry_actions_->open_player_window(id);
}

QWidget* VexloApp::player_window() const {
    return entry_actions_->player_window();
}

void VexloApp::export_downloads() {
    entry_actions_->export_downloads();
}

void VexloApp::import_downloads() {
    entry_actions_->import_downloads();
}

bool VexloApp::record_is_missing(const DownloadRecord& record) const {
    return vexlo::record_is_missing(record);
}

bool VexloApp::sync_history_file_statuses(QList<bool>* missing) {
    return library_->sync_file_statuses(missing);
}

void VexloApp::render_history() {
    // The file test of the synchronisation also decides each card's look, so every file is
    // asked once per redraw.
    QList<bool> missing;
    {
        // A status the synchronisation changes is drawn by this redraw.
        const QScopedValueRollback<bool> drawing(drawing_history_, true);
        sync_history_file_statuses(&missing);
    }
    if (ui_.history_list)
        ui_.history_list->set_entries(library_->entries(), missing, library_->ids());
}

void VexloApp::refresh_library_views() {
    render_history();
    if (auto* window = qobject_cast<LibraryWindow*>(library_window_.data()))
        window->render_cards();
}

void VexloApp::_run_history_card_button(int row, const QString& id) {
    if (row < 0 || row >= ui_.history_list->model()->rowCount())
        return;
    const DownloadRecord record = ui_.history_list->model()->record(row);
    if (id == QLatin1String("play"))
        open_player_window(ui_.history_list->model()->entry_id(row));
    else if (id == QLatin1String("open_file"))
        entry_actions_->open_record_file(record.filepath, this);
    else if (id == QLatin1String("open_folder"))
        controller_->open_folder(record.filepath);
    else if (id == QLatin1String("library"))
        open_library_page();
}

void VexloApp::register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list) {
    wheel_router_->register_mousewheel_scope(scope, list);
}

} // namespace vexlo
