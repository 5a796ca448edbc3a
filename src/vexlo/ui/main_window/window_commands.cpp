// The main window's own small commands, and the operations it hands on to its controllers.
#include "vexlo/core/constants.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/engine_window/engine_controller.h"
#include "vexlo/ui/engine_window/setup_window.h"
#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/download_flow.h"
#include "vexlo/ui/main_window/log_pane.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/save_warnings.h"
#include "vexlo/ui/main_window/url_commands.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/wheel_router.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "vexlo/widgets/bound_widgets.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <utility>

namespace vexlo {

namespace {

// The download folder as typed, or the default one when the box is empty.
QString folder_or_default(const BoundText& typed, const QString& app_root) {
    // Trimming makes a box that holds only spaces count as empty: "   " gives the default folder,
    // while " D:\Media " gives "D:\Media".
    const QString folder = typed.get().trimmed();
    return folder.isEmpty() ? default_download_path(app_root) : folder;
}

} // namespace

// Copies the values bound to the window's boxes into settings_ and hands over the whole object, so
// fields not assigned here are passed on with the values they already hold. With `notify` false
// the status line is left alone, which is how change_theme saves.
void VexloApp::save_defaults(bool notify) {
    // An empty box stores the default folder's path, not an empty string. The box itself is not
    // filled in by this.
    settings_.download_path = folder_or_default(*vars_.destination_var, app_root_);
    settings_.preferred_format = vars_.format_var->get();
    settings_.preferred_resolution = vars_.resolution_var->get();
    settings_.speed_label = vars_.speed_var->get();
    settings_.theme_profile = vars_.theme_var->get();
    settings_.last_used_url = vars_.url_var->get().trimmed();
    // The lambda reads settings_ when it runs, so the assignments above have to come first.
    save_warnings_->persist(SaveWarnings::File::Settings, [&] { storage_->save_settings(settings_); });
    refresh_footer();
    if (notify)
        vars_.status_var->set(QStringLiteral("Defaults saved."));
}

void VexloApp::refresh_footer() {
    // The folder is shown as it stands in the box, without the fallback used for saving. All three
    // values go into one arg() call, so a folder name that contains "%2" stays as it is instead of
    // being replaced by the theme name.
    vars_.footer_var->set(
        QStringLiteral("Default folder: %1 | Theme: %2 | Console: %3")
            .arg(vars_.destination_var->get(), vars_.theme_var->get(), platform::console_script_name()));
}

// Refills the speed choices, then brings the chosen speed and the resolution box in line with the
// current values. The stored speed is checked even when there is no combo to fill.
void VexloApp::refresh_speed_options() {
    QStringList labels;
    for (const SpeedOption& option : SPEED_OPTIONS)
        labels << option.label;
    if (ui_.speed_combo) {
        ui_.speed_combo->clear();
        ui_.speed_combo->addItems(labels);
    }
    // A speed that is not among the options, for example one from an edited settings file, becomes
    // the first option. SPEED_OPTIONS must therefore never be empty.
    if (!labels.contains(vars_.speed_var->get()))
        vars_.speed_var->set(labels.constFirst());
    // Refilling the combo lost its earlier selection, so the chosen speed is shown again once the
    // value is known to be in the list.
    if (ui_.speed_combo)
        show_choice(ui_.speed_combo, vars_.speed_var->get());
    // The resolution box can be used only while audio_codec_for returns nothing for the chosen
    // format.
    if (ui_.resolution_combo)
        ui_.resolution_combo->setEnabled(audio_codec_for(vars_.format_var->get()).isEmpty());
}

void VexloApp::pick_destination() {
    const QString typed = vars_.destination_var->get();
    // With an empty box the dialog starts at app_root_, not at the default download folder.
    const QString start = typed.isEmpty() ? app_root_ : typed;
    const QString chosen = dialogs_->choose_folder(this, APP_NAME, start);
    // An empty answer means no folder was chosen: the box and the footer keep what they had.
    if (chosen.isEmpty())
        return;
    // Turns Qt's forward slashes into the platform's own, so on Windows "D:/Media" is shown as
    // "D:\Media". settings_ is not written here; save_defaults does that.
    vars_.destination_var->set(QDir::toNativeSeparators(chosen));
    refresh_footer();
}

void VexloApp::refresh_dashboard_view() {
    render_history();
    // An empty video_id is taken as having no preview loaded, so the placeholder is drawn instead
    // of a cached picture.
    if (!preview_->metadata().video_id.isEmpty())
        show_preview_from_cache();
    else
        show_preview_placeholder(QStringLiteral("Preview"));
    vars_.status_var->set(QStringLiteral("Dashboard refreshed from the menu header."));
}

void VexloApp::open_download_directory() {
    // Uses the same fallback as save_defaults, so an empty box opens the folder that saving would
    // store.
    controller_->open_folder(folder_or_default(*vars_.destination_var, app_root_));
    vars_.status_var->set(QStringLiteral("Opened the current download directory."));
}

void VexloApp::open_app_data_directory() {
    controller_->open_folder(storage_->data_root);
    vars_.status_var->set(QStringLiteral("Opened the Vexlo app data folder."));
}

void VexloApp::open_engine_directory() {
    controller_->open_folder(engine_dir_);
    vars_.status_var->set(QStringLiteral("Opened the bundled engine tools folder."));
}

void VexloApp::open_console() {
    controller_->open_console(folder_or_default(*vars_.destination_var, app_root_));
}

void VexloApp::show_help_overview() {
    dialogs_->information(
        this, APP_NAME,
        QStringLiteral("1. Paste a YouTube URL, preview it, and click Start download.\n"
                       "2. Use File to open folders or import/export your downloads list.\n"
                       "3. Use View for the library and theme changes, and Tools for download "
                       "actions.\n"
                       "4. Switch style modes in View > Theme to change the animated look."));
}

void VexloApp::show_about_dialog() {
    dialogs_->information_with_details(
        this, APP_NAME,
        APP_NAME + QLatin1Char(' ') + APP_VERSION +
            QStringLiteral(
                "\n\nVexlo is an all-in-one YouTube downloader with video preview and a saved "
                "thumbnail library.\n\nIt uses yt-dlp with ffmpeg, ffplay, and ffprobe for "
                "downloading, playback, thumbnails, and media details, and it also includes animated "
                "style modes plus a ready-to-use console launcher."),
        third_party_notice(app_root_));
}

QWidget* VexloApp::setup_window() const {
    return engine_->setup_window();
}

void VexloApp::open_setup_window() {
    // Has to be read before the next call: afterwards the controller has a window in either case,
    // and a new one could not be told from one that was already open.
    const bool fresh = !engine_->setup_window();
    SetupWindow* window = engine_->open_setup_window(this, _theme());
    // A window that was already there has its connections. Connecting again would write each
    // finished step to the log twice.
    if (!fresh)
        return;
    theme_animator_->watch(window);
    connect(window, &SetupWindow::step_finished, this, [this](const QString& line) { append_log(line); });
    connect(window, &SetupWindow::setup_finished, this, [this](const QString& summary) {
        vars_.status_var->set(summary);
        append_log(summary);
    });
}

void VexloApp::offer_setup() {
    if (closing_)
        return;
    // With a setup window already there the question is pointless, so it is skipped and the
    // request goes straight to that window.
    if (engine_->setup_window()) {
        open_setup_window();
        return;
    }
    // Starting a download fails twice at once (the job and the details fetch): one question.
    if (setup_offered_this_poll_)
        return;
    // Set before the question is asked, because a second failure can arrive while the dialog is
    // still open. Nothing here clears the flag, so a later failure asks again only after it has
    // been reset elsewhere.
    setup_offered_this_poll_ = true;
    if (dialogs_->ask_yes_no(this, APP_NAME, QStringLiteral("Set up the missing tools now?")))
        open_setup_window();
}

// ---- Pictures.

QImage VexloApp::make_placeholder(QSize size, const QString& label, const QString& key) {
    return images_.placeholder(size, label, key);
}

std::optional<QImage> VexloApp::load_image(const QString& path, QSize size, const QString& key) {
    return images_.load(path, size, key);
}

QImage VexloApp::history_thumbnail(const DownloadRecord& record) {
    return images_.history_thumbnail(record);
}

void VexloApp::show_preview_placeholder(const QString& label) {
    preview_->show_preview_placeholder(label);
}

void VexloApp::show_preview_from_cache(const QString& force_path) {
    preview_->show_preview_from_cache(force_path);
}

// ---- Theme profiles and the pulse.

std::array<int, 3> VexloApp::_hex_to_rgb(const QString& color) {
    return hex_to_rgb(color);
}

QString VexloApp::_rgb_to_hex(int red, int green, int blue) {
    return rgb_to_hex(red, green, blue);
}

QString VexloApp::_blend_color(const QString& start, const QString& end, double weight) {
    return blend_color(start, end, weight);
}

// Looks the profile up by the bound theme name on each call, so the result follows theme_var and
// not settings_. A name without a profile gets the fallback one.
const ThemeColors& VexloApp::_theme() const {
    return profile_or_fallback(vars_.theme_var->get());
}

// Every named style, the window background, the log pane and the list area read the shared theme
// when they paint, so painting a profile is setting it there: the theme repaints what shows a
// changed colour.
void VexloApp::_apply_theme_palette(const ThemeColors& profile, double pulse) {
    Theme::instance().paint(profile, pulse);
}

void VexloApp::_animate_theme() {
    theme_animator_->tick();
}

void VexloApp::_restart_theme_animation() {
    theme_animator_->restart();
}

// Paints the named profile without storing its name. Code that calls _theme() goes by theme_var,
// so a caller has to set that first, as set_theme_profile and change_theme do.
void VexloApp::apply_theme(const QString& profile_name) {
    _apply_theme_palette(profile_or_fallback(profile_name), 0);
    // Cached placeholders were drawn in the former colours. They have to go before the history and
    // the preview are redrawn below, or those would pick up the old pictures again.
    images_.placeholder_cache.clear();
    render_history();
    show_preview_from_cache();
    _restart_theme_animation();
}

void VexloApp::change_theme() {
    settings_.theme_profile = vars_.theme_var->get();
    // This saves more than the theme: the folder, format, resolution, speed and link now in the
    // boxes are stored with it. Passing false keeps "Defaults saved." off the status line.
    save_defaults(false);
    apply_theme(vars_.theme_var->get());
}

void VexloApp::set_theme_profile(const QString& profile_name) {
    // The bound value goes first, because change_theme takes the name from it and has no parameter
    // of its own.
    vars_.theme_var->set(profile_name);
    change_theme();
}

// ---- The library.

void VexloApp::open_library_page() {
    // A library window that is still open is destroyed and replaced, so there is at most one. On
    // the first opening the pointer is null, and deleting null does nothing.
    delete library_window_.data();
    auto* window = new LibraryWindow(this, *library_, images_, *controller_, *entry_actions_, _theme());
    library_window_ = window;
    connect(window, &LibraryWindow::closing, this, [this, window] {
        // The pointer is cleared only if it still refers to the window that is closing. A signal
        // from a window already replaced must not make its successor be forgotten.
        if (library_window_ == window)
            library_window_ = nullptr;
    });
    // The panel is found by its object name among the window's children, so a renamed
    // "library_body" would give null here.
    register_mousewheel_scope(window->findChild<QWidget*>(QStringLiteral("library_body")),
                              window->results()->view());
    // The cards are drawn before show(), so the window appears with its entries in place.
    window->render_cards();
    theme_animator_->watch(window);
    window->show();
    window->raise();
    window->activateWindow();
    // Focus is given last, once the window is shown and activated, so typing goes straight into
    // the search box.
    window->search_entry()->setFocus(Qt::OtherFocusReason);
}

bool VexloApp::_history_matches_query(const DownloadRecord& record, const QString& query) {
    return library_entry_matches(record, query);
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
    // The namespace has to be spelled out: inside this method the bare name finds the member
    // itself, and the call would recurse without end.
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
        // The synchronisation can change statuses, which makes the library emit its entry signals.
        // While the flag is true the handlers in follow_library leave the cards alone. The
        // rollback restores the former value at the closing brace, even if this call throws.
        sync_history_file_statuses(&missing);
    }
    // The three lists belong together by position: the answer in `missing` at index 3 is for the
    // entry and the id at index 3.
    if (ui_.history_list)
        ui_.history_list->set_entries(library_->entries(), missing, library_->ids());
}

// Keeps the cards and the stored statuses in step with the library. It must run once, after
// library_ exists: a second call would connect every handler again and insert each new card twice.
void VexloApp::follow_library() {
    Library* library = library_.get();
    // A new or changed entry's file is tested once: its card shows the answer at once, and its
    // status is brought in line (and saved when it changed) once the change is complete.
    const auto tested = [this, library](int row) {
        const bool lost = record_is_missing(library->at(row));
        // Kept by id and not by row, because rows can move before the change is complete. If an
        // entry is noted at row 0 and another is then inserted above it, row 0 would name the
        // wrong one.
        unsynced_entries_.append({library->id_at(row), lost});
        return lost;
    };
    connect(library, &Library::entry_added, this, [this, library, tested](int row) {
        // Tested even when no card is drawn, because the test also queues the entry for the status
        // update in the `changed` handler below.
        const bool lost = tested(row);
        if (ui_.history_list && !drawing_history_)
            ui_.history_list->insert_entry(row, library->at(row), lost, library->id_at(row));
    });
    connect(library, &Library::entry_removed, this, [this](int row) {
        if (ui_.history_list && !drawing_history_)
            ui_.history_list->remove_entry(row);
    });
    connect(library, &Library::entry_replaced, this, [this, library, tested](int row) {
        const bool lost = tested(row);
        if (ui_.history_list && !drawing_history_)
            ui_.history_list->replace_entry(row, library->at(row), lost);
    });
    // No entry is queued here: render_history tests every file and synchronises every status
    // itself.
    connect(library, &Library::entries_reset, this, [this] {
        if (!drawing_history_)
            render_history();
    });
    // A status that changes here comes back as a replacement with nothing left to change.
    connect(library, &Library::changed, this, [this, library] {
        // The queue is emptied before the loop, because set_status can lead back into these
        // handlers. An entry found lost is set to STATUS_FILE_LOST, is replaced, tested and queued
        // again, and the nested `changed` then takes that new queue while this loop goes on over
        // its own list.
        const QList<std::pair<quint64, bool>> tested_entries = std::exchange(unsynced_entries_, {});
        for (const auto& [id, lost] : tested_entries)
            library->set_status(id, lost ? STATUS_FILE_LOST : STATUS_COMPLETED);
    });
}

void VexloApp::refresh_library_views() {
    render_history();
    // The cast gives null when no library window is open, and then only the main window's list is
    // redrawn.
    if (auto* window = qobject_cast<LibraryWindow*>(library_window_.data()))
        window->render_cards();
}

void VexloApp::register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list) {
    wheel_router_->register_mousewheel_scope(scope, list);
}

// ---- The link, its preview and its download.

QString VexloApp::clipboard_url() const {
    return url_commands_->clipboard_url();
}

bool VexloApp::use_clipboard_url(bool auto_preview, const QString& ignore_url) {
    return url_commands_->use_clipboard_url(auto_preview, ignore_url);
}

void VexloApp::_handle_url_entry_click() {
    // The click asks for an automatic preview too and names no link to ignore.
    url_commands_->use_clipboard_url(true);
}

void VexloApp::copy_current_url() {
    url_commands_->copy_current_url();
}

void VexloApp::clear_url_entry() {
    url_commands_->clear_url_entry();
}

const PreviewMetadata& VexloApp::preview_metadata() const {
    return preview_->metadata();
}

void VexloApp::preview_video() {
    preview_->preview_video();
}

void VexloApp::start_download() {
    download_flow_->start_download();
}

void VexloApp::finish_download(const QString& file_path, const MediaInfo& media_info) {
    downloads_->add_saved_file(file_path, media_info);
}

void VexloApp::prepare_next_url_entry(const QString& completed_url) {
    url_commands_->prepare_next_url_entry(completed_url);
}

void VexloApp::append_log(const QString& line) {
    append_log_lines(ui_.log_text, {line});
}

void VexloApp::clear_progress_log() {
    // Puts the introduction back instead of leaving the pane blank, so a cleared log reads as it
    // does before any message.
    ui_.log_text->setPlainText(LOG_INTRO);
    vars_.status_var->set(QStringLiteral("Cleared the progress log."));
}

} // namespace vexlo
