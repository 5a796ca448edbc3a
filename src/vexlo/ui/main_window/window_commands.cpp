#include "vexlo/core/constants.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/options_window/options_window.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "vexlo/widgets/bound_widgets.h"

#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/window_texts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableWidget>

namespace vexlo {

void VexloApp::save_defaults(bool notify) {
    const QString folder = vars_.destination_var->get().trimmed();
    settings_.download_path = folder.isEmpty() ? default_download_path(app_root_) : folder;
    settings_.preferred_format = vars_.format_var->get();
    settings_.preferred_resolution = vars_.resolution_var->get();
    settings_.speed_label = vars_.speed_var->get();
    settings_.theme_profile = vars_.theme_var->get();
    settings_.last_used_url = vars_.url_var->get().trimmed();
    persist_settings();
    refresh_footer();
    if (notify)
        vars_.status_var->set(QStringLiteral("Defaults saved."));
}

void VexloApp::refresh_footer() {
    vars_.footer_var->set(
        QStringLiteral("Default folder: %1 | Theme: %2 | Console: %3")
            .arg(vars_.destination_var->get(), vars_.theme_var->get(), platform::console_script_name()));
}

void VexloApp::refresh_speed_options() {
    QStringList labels;
    for (const SpeedOption& option : SPEED_OPTIONS)
        labels << option.label;
    if (ui_.speed_combo) {
        ui_.speed_combo->clear();
        ui_.speed_combo->addItems(labels);
    }
    if (!labels.contains(vars_.speed_var->get()))
        vars_.speed_var->set(labels.constFirst());
    if (ui_.speed_combo)
        show_choice(ui_.speed_combo, vars_.speed_var->get());
    if (ui_.resolution_combo)
        ui_.resolution_combo->setEnabled(audio_codec_for(vars_.format_var->get()).isEmpty());
}

QString VexloApp::clipboard_url() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    return looks_like_youtube_url(text) ? text : QString();
}

bool VexloApp::use_clipboard_url(bool auto_preview, const QString& ignore_url) {
    const QString link = clipboard_url();
    const QString current = vars_.url_var->get().trimmed();
    if (link.isEmpty()) {
        vars_.clipboard_var->set(QStringLiteral("Clipboard does not currently contain a YouTube link."));
        return false;
    }
    if (!ignore_url.isEmpty() && link == ignore_url.trimmed()) {
        vars_.clipboard_var->set(QStringLiteral("Clipboard still has the video you just downloaded. Copy a "
                                                "new YouTube link when you are ready."));
        return false;
    }
    if (link == current) {
        vars_.clipboard_var->set(QStringLiteral("Copied YouTube link is already in the URL box."));
        return false;
    }
    vars_.url_var->set(link);
    vars_.clipboard_var->set(QStringLiteral("Copied YouTube link was added to the URL box."));
    vars_.status_var->set(QStringLiteral("Copied URL added from clipboard."));
    settings_.last_used_url = link;
    persist_settings();
    if (auto_preview && preview_metadata_.url != link)
        preview_video();
    return true;
}

void VexloApp::_handle_url_entry_click() {
    use_clipboard_url(true);
}

void VexloApp::focus_url_entry_quietly() {
    // The URL box runs the clipboard assist only for focus the user gives it (click, Tab, window
    // activation, shortcut); a move made here by the program is "other" and runs nothing.
    // Otherwise a link that was just downloaded, still on the clipboard, would be pasted and
    // previewed again.
    ui_.url_entry->setFocus(Qt::OtherFocusReason);
}

void VexloApp::copy_current_url() {
    const QString url = vars_.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME,
                              QStringLiteral("There is no URL in the downloader box to copy right now."));
        return;
    }
    QGuiApplication::clipboard()->setText(url);
    vars_.status_var->set(QStringLiteral("Copied the current URL from the downloader box."));
}

void VexloApp::clear_url_entry() {
    _set_preview(PreviewMetadata{});
    vars_.url_var->set(QString());
    settings_.last_used_url.clear();
    persist_settings();
    vars_.preview_title_var->set(PREVIEW_TITLE_START);
    vars_.preview_meta_var->set(PREVIEW_META_START);
    show_preview_placeholder(QStringLiteral("Preview"));
    vars_.status_var->set(QStringLiteral("Cleared the URL box."));
}

void VexloApp::pick_destination() {
    const QString typed = vars_.destination_var->get();
    const QString start = typed.isEmpty() ? app_root_ : typed;
    const QString chosen = dialogs().choose_folder(this, APP_NAME, start);
    if (chosen.isEmpty())
        return;
    vars_.destination_var->set(QDir::toNativeSeparators(chosen));
    refresh_footer();
}

void VexloApp::refresh_dashboard_view() {
    render_history();
    if (!preview_metadata_.video_id.isEmpty())
        show_preview_from_cache();
    else
        show_preview_placeholder(QStringLiteral("Preview"));
    vars_.status_var->set(QStringLiteral("Dashboard refreshed from the menu header."));
}

QString VexloApp::_download_folder_or_app_root() const {
    const QString folder = vars_.destination_var->get().trimmed();
    return folder.isEmpty() ? default_download_path(app_root_) : folder;
}

void VexloApp::open_download_directory() {
    controller_->open_folder(_download_folder_or_app_root());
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
    controller_->open_console(_download_folder_or_app_root());
}

void VexloApp::show_help_overview() {
    dialogs().information(
        this, APP_NAME,
        QStringLiteral("1. Paste a YouTube URL, preview it, and click Start download.\n"
                       "2. Use File to open folders or import/export your downloads list.\n"
                       "3. Use View for the library and theme changes, and Tools for download "
                       "actions.\n"
                       "4. Switch style modes in View > Theme to change the animated look."));
}

void VexloApp::show_about_dialog() {
    dialogs().information(
        this, APP_NAME,
        APP_NAME + QLatin1Char(' ') + APP_VERSION +
            QStringLiteral(
                "\n\nVexlo is an all-in-one YouTube downloader with video preview and a saved "
                "thumbnail library.\n\nIt uses yt-dlp with ffmpeg, ffplay, and ffprobe for "
                "downloading, playback, thumbnails, and media details, and it also includes animated "
                "style modes plus a ready-to-use console launcher."));
}

void VexloApp::open_options_window() {
    auto* window = findChild<OptionsWindow*>(QStringLiteral("options_window"));
    if (!window) {
        window = new OptionsWindow(this, *this, _theme());
        theme_animator_->watch(window);
    }
    window->refresh_example();
    window->show();
    window->raise();
    window->activateWindow();
    window->check(QStringLiteral("Download subtitles"))->setFocus(Qt::OtherFocusReason);
}

void VexloApp::open_formats_window() {
    if (preview_metadata_.is_empty() || preview_metadata_.is_playlist())
        return;
    if (auto* open = findChild<FormatsWindow*>(QStringLiteral("formats_window")))
        open->close();
    const QString link = preview_metadata_.url;
    auto* window = new FormatsWindow(this, preview_metadata_, format_pick_, _theme(),
                                     [this, link](const FormatPick& pick) {
                                         // A pick made in a window opened for an earlier preview has nothing
                                         // to apply to.
                                         if (preview_metadata_.url == link)
                                             _set_format_pick(pick);
                                     });
    theme_animator_->watch(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->video_list()->setFocus(Qt::OtherFocusReason);
}

void VexloApp::_set_preview(const PreviewMetadata& metadata) {
    preview_metadata_ = metadata;
    format_pick_ = FormatPick{};
    if (ui_.choose_formats_action)
        ui_.choose_formats_action->setEnabled(!metadata.is_empty() && !metadata.is_playlist() &&
                                              !metadata.formats.isEmpty());
}

void VexloApp::_set_format_pick(const FormatPick& pick) {
    format_pick_ = pick;
    vars_.status_var->set(pick_status_text(pick, preview_metadata_.formats));
}

void VexloApp::change_user_options(const std::function<void(UserOptions&)>& change) {
    UserOptions changed = user_options_;
    change(changed);
    if (changed == user_options_)
        return;
    user_options_ = changed;
    persist_options();
}

QString VexloApp::chosen_format() const {
    return vars_.format_var->get();
}

} // namespace vexlo
