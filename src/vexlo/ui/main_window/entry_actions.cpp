// Actions on one library entry: copy its link, remove it, delete its file, point it at a moved
// file, and load its link back into the downloader.
#include "vexlo/core/constants.h"
#include "vexlo/core/engine/library_entry.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/background_call.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace vexlo {

void VexloApp::copy_record_url(quint64 id, QWidget* parent) {
    const DownloadRecord* record = library_->find(id);
    if (!record)
        return;
    if (record->url.isEmpty()) {
        dialogs().information(parent, APP_NAME,
                              QStringLiteral("This library item does not have a saved URL to copy."));
        return;
    }
    QGuiApplication::clipboard()->setText(record->url);
    vars_.status_var->set(QStringLiteral("Copied the saved download URL from the library."));
}

bool VexloApp::media_file_allowed(const QString& path, MediaFileUse use, QWidget* parent) {
    const QString reason = media_file_refusal(path, use);
    if (reason.isEmpty())
        return true;
    dialogs().warning(parent ? parent : this, APP_NAME, media_file_refusal_text(path, use, reason));
    return false;
}

void VexloApp::open_record_file(const QString& path, QWidget* parent) {
    if (!media_file_allowed(path, MediaFileUse::OpenOrPlay, parent))
        return;
    controller_->open_file(path);
}

void VexloApp::remove_record_from_history(quint64 id, QWidget* parent) {
    if (!library_->find(id))
        return;
    if (!dialogs().ask_yes_no(
            parent, APP_NAME,
            QStringLiteral("Remove this item from the download library list? The file on disk will "
                           "stay where it is.")))
        return;
    // The entry may have gone while the question was open.
    if (!library_->remove(id))
        return;
    refresh_library_views();
    vars_.status_var->set(QStringLiteral("Removed the item from the download library list."));
}

void VexloApp::delete_record_file(quint64 id, QWidget* parent) {
    const DownloadRecord* entry = library_->find(id);
    if (!entry)
        return;
    const DownloadRecord record = *entry;
    if (!media_file_allowed(record.filepath, MediaFileUse::Delete, parent))
        return;
    const auto mark_lost = [this, id] {
        library_->set_status(id, STATUS_FILE_LOST);
        refresh_library_views();
    };
    if (vexlo::record_is_missing(record)) {
        mark_lost();
        dialogs().information(
            parent, APP_NAME,
            QStringLiteral("That saved file is already missing. The library item is marked as File "
                           "lost."));
        return;
    }
    // The full path, not only the name: the question must show which file goes.
    const QString shown = QDir::toNativeSeparators(record.filepath);
    if (!dialogs().ask_yes_no(
            parent, APP_NAME,
            QStringLiteral("Delete this file from disk?\n\n%1\n\nThe library item will stay in the "
                           "list so you can redownload it later.")
                .arg(shown)))
        return;
    // Exactly the path the entry names: a link is removed itself, never what it points to, and a
    // folder (which the file test counts as missing) is never removed.
    QFile file(record.filepath);
    if (QFileInfo(record.filepath).isDir() || !file.remove()) {
        const QString reason = QFileInfo(record.filepath).isDir() ? QStringLiteral("The path names a folder.")
                                                                  : file.errorString();
        dialogs().error(parent, APP_NAME, QStringLiteral("Could not delete the file.\n\n%1").arg(reason));
        return;
    }
    mark_lost();
    vars_.status_var->set(
        QStringLiteral("Deleted the file from disk. The library item is now marked as File lost."));
}

void VexloApp::find_record_file(quint64 id, QWidget* parent) {
    const DownloadRecord* entry = library_->find(id);
    if (!entry)
        return;
    QString start;
    if (!entry->filepath.isEmpty()) {
        const QString folder = QFileInfo(entry->filepath).absolutePath();
        if (QFileInfo(folder).isDir())
            start = folder;
    }
    if (start.isEmpty()) {
        const QString typed = vars_.destination_var->get().trimmed();
        start = typed.isEmpty() ? app_root_ : typed;
    }
    const QString chosen =
        dialogs().open_file(parent, QStringLiteral("Find downloaded file"), start, QString());
    if (chosen.isEmpty())
        return;
    const EngineTools tools = *controller_; // the worker's own copy of the tool paths
    vars_.status_var->set(QStringLiteral("Reading the details of the file you picked..."));
    run_in_background<MediaInfo>(
        this, [tools, chosen] { return YtDlpController::_probe_media(tools, chosen); },
        [this, id, chosen](const BackgroundOutcome<MediaInfo>& outcome) {
            guarded(QStringLiteral("Finding the file"), [&] { _take_found_file(id, chosen, outcome.get()); });
        });
}

void VexloApp::_take_found_file(quint64 id, const QString& chosen, const MediaInfo& info) {
    // The entry as it stands now: found again after the inspection (it may be gone).
    const DownloadRecord* now = library_->find(id);
    if (!now) {
        vars_.status_var->set(
            QStringLiteral("The library item was removed before the file you picked was read."));
        return;
    }
    DownloadRecord updated = *now;
    take_file_details(updated, chosen, info);
    library_->replace(id, updated);
    refresh_library_views();
    vars_.status_var->set(QStringLiteral("Updated the library item with the file you picked."));
}

void VexloApp::redownload_record(const DownloadRecord& record) {
    if (record.url.isEmpty()) {
        dialogs().information(
            this, APP_NAME,
            QStringLiteral("This library item does not have a saved YouTube URL for redownload."));
        return;
    }
    vars_.url_var->set(record.url);
    settings_.last_used_url = record.url;
    persist_settings();
    vars_.clipboard_var->set(QStringLiteral("A saved library URL was loaded into the downloader box."));
    vars_.status_var->set(QStringLiteral("Loaded the saved URL from the library."));
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A focus move made by the program: the URL box's clipboard assist does not run for it.
    QTimer::singleShot(50, this, [this] { focus_url_entry_quietly(); });
    if (looks_like_youtube_url(record.url))
        preview_video();
}

} // namespace vexlo
