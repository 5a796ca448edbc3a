#include "vexlo/core/constants.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/widgets/bound_widgets.h"

#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/window_texts.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>

namespace vexlo {

void VexloApp::save_defaults(bool notify) {
    const QString folder = vars.destination_var->get().trimmed();
    settings.download_path = folder.isEmpty() ? default_download_path(app_root) : folder;
    settings.preferred_format = vars.format_var->get();
    settings.preferred_resolution = vars.resolution_var->get();
    settings.speed_label = vars.speed_var->get();
    settings.theme_profile = vars.theme_var->get();
    settings.last_used_url = vars.url_var->get().trimmed();
    persist_settings();
    refresh_footer();
    if (notify)
        vars.status_var->set(QStringLiteral("Defaults saved."));
}

void VexloApp::refresh_footer() {
    vars.footer_var->set(
        QStringLiteral("Default folder: %1 | Theme: %2 | Console: %3")
            .arg(vars.destination_var->get(), vars.theme_var->get(), platform::console_script_name()));
}

void VexloApp::refresh_speed_options() {
    QStringList labels;
    for (const SpeedOption& option : SPEED_OPTIONS)
        labels << option.label;
    if (ui.speed_combo) {
        ui.speed_combo->clear();
        ui.speed_combo->addItems(labels);
    }
    if (!labels.contains(vars.speed_var->get()))
        vars.speed_var->set(labels.constFirst());
    if (ui.speed_combo)
        show_choice(ui.speed_combo, vars.speed_var->get());
    if (ui.resolution_combo)
        ui.resolution_combo->setEnabled(audio_codec_for(vars.format_var->get()).isEmpty());
}

QString VexloApp::clipboard_url() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    return looks_like_youtube_url(text) ? text : QString();
}

bool VexloApp::use_clipboard_url(bool auto_preview, const QString& ignore_url) {
    const QString link = clipboard_url();
    const QString current = vars.url_var->get().trimmed();
    if (link.isEmpty()) {
        vars.clipboard_var->set(QStringLiteral("Clipboard does not currently contain a YouTube link."));
        return false;
    }
    if (!ignore_url.isEmpty() && link == ignore_url.trimmed()) {
        vars.clipboard_var->set(QStringLiteral("Clipboard still has the video you just downloaded. Copy a "
                                               "new YouTube link when you are ready."));
        return false;
    }
    if (link == current) {
        vars.clipboard_var->set(QStringLiteral("Copied YouTube link is already in the URL box."));
        return false;
    }
    vars.url_var->set(link);
    vars.clipboard_var->set(QStringLiteral("Copied YouTube link was added to the URL box."));
    vars.status_var->set(QStringLiteral("Copied URL added from clipboard."));
    settings.last_used_url = link;
    persist_settings();
    if (auto_preview && preview_metadata.url != link)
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
    ui.url_entry->setFocus(Qt::OtherFocusReason);
}

void VexloApp::copy_current_url() {
    const QString url = vars.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME,
                              QStringLiteral("There is no URL in the downloader box to copy right now."));
        return;
    }
    QGuiApplication::clipboard()->setText(url);
    vars.status_var->set(QStringLiteral("Copied the current URL from the downloader box."));
}

void VexloApp::clear_url_entry() {
    preview_metadata = PreviewMetadata{};
    vars.url_var->set(QString());
    settings.last_used_url.clear();
    persist_settings();
    vars.preview_title_var->set(PREVIEW_TITLE_START);
    vars.preview_meta_var->set(PREVIEW_META_START);
    show_preview_placeholder(QStringLiteral("Preview"));
    vars.status_var->set(QStringLiteral("Cleared the URL box."));
}

void VexloApp::pick_destination() {
    const QString typed = vars.destination_var->get();
    const QString start = typed.isEmpty() ? app_root : typed;
    const QString chosen = dialogs().choose_folder(this, APP_NAME, start);
    if (chosen.isEmpty())
        return;
    vars.destination_var->set(QDir::toNativeSeparators(chosen));
    refresh_footer();
}

void VexloApp::refresh_dashboard_view() {
    render_history();
    if (!preview_metadata.video_id.isEmpty())
        show_preview_from_cache();
    else
        show_preview_placeholder(QStringLiteral("Preview"));
    vars.status_var->set(QStringLiteral("Dashboard refreshed from the menu header."));
}

QString VexloApp::_download_folder_or_app_root() const {
    const QString folder = vars.destination_var->get().trimmed();
    return folder.isEmpty() ? default_download_path(app_root) : folder;
}

void VexloApp::open_download_directory() {
    controller->open_folder(_download_folder_or_app_root());
    vars.status_var->set(QStringLiteral("Opened the current download directory."));
}

void VexloApp::open_app_data_directory() {
    controller->open_folder(storage->data_root);
    vars.status_var->set(QStringLiteral("Opened the Vexlo app data folder."));
}

void VexloApp::open_engine_directory() {
    controller->open_folder(engine_dir);
    vars.status_var->set(QStringLiteral("Opened the bundled engine tools folder."));
}

void VexloApp::open_console() {
    controller->open_console(_download_folder_or_app_root());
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

} // namespace vexlo
