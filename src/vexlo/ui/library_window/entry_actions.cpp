// Actions on one library entry: copy its link, open, remove, delete or find its file, load its
// link back into the downloader and play it in the player window.
#include "vexlo/ui/library_window/entry_actions.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/library_entry.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/store/library.h"
#include "vexlo/ui/background_call.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/player_window/player_window.h"
#include "vexlo/widgets/dialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

namespace vexlo {

// Carries out the user's commands on a library entry and reports the result in the status line or
// a box. Commands given an id look the entry up afresh and end silently when it is gone. Opening,
// deleting and playing a file pass media_file_allowed before the file is touched. No pointer from
// the library is kept across a box or the worker: the code holds a copy of the record, or only the
// id. Finding a file runs in two halves, with take_found_file finishing it after the background
// inspection.
EntryActions::EntryActions(EntryActionParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

EntryActions::~EntryActions() = default;

// The windows reach the shared guard through this, and the late end of find_record_file uses it
// too.
void EntryActions::guarded(const QString& what, const std::function<void()>& body) {
    parts_.guard.guarded(what, body);
}

void EntryActions::copy_record_url(quint64 id, QWidget* parent) {
    const DownloadRecord* record = parts_.library.find(id);
    if (!record)
        return;
    // Without a saved link the clipboard keeps what it held.
    if (record->url.isEmpty()) {
        parts_.dialogs.information(box_parent(parent), APP_NAME,
                                   QStringLiteral("This library item does not have a saved URL to copy."));
        return;
    }
    QGuiApplication::clipboard()->setText(record->url);
    parts_.status(QStringLiteral("Copied the saved download URL from the library."));
}

// An empty reason means the path may be used. The box is shown here, so callers only have to
// return on false. The same `use` goes into the test and the text, so the box explains the refusal
// that was made.
bool EntryActions::media_file_allowed(const QString& path, MediaFileUse use, QWidget* parent) {
    const QString reason = media_file_refusal(path, use);
    if (reason.isEmpty())
        return true;
    parts_.dialogs.warning(box_parent(parent), APP_NAME, media_file_refusal_text(path, use, reason));
    return false;
}

// Works from the path alone, so it neither looks up an entry nor changes a status.
void EntryActions::open_record_file(const QString& path, QWidget* parent) {
    if (!media_file_allowed(path, MediaFileUse::OpenOrPlay, parent))
        return;
    parts_.controller.open_file(path);
}

void EntryActions::remove_record_from_history(quint64 id, QWidget* parent) {
    // Checked before the question, so an id that is already gone never asks the user anything.
    if (!parts_.library.find(id))
        return;
    if (!parts_.dialogs.ask_yes_no(
            box_parent(parent), APP_NAME,
            QStringLiteral("Remove this item from the download library list? The file on disk will "
                           "stay where it is.")))
        return;
    // The entry may have gone while the question was open.
    if (!parts_.library.remove(id))
        return;
    parts_.status(QStringLiteral("Removed the item from the download library list."));
}

void EntryActions::delete_record_file(quint64 id, QWidget* parent) {
    const DownloadRecord* entry = parts_.library.find(id);
    if (!entry)
        return;
    // A copy, because the library can change while a box is open and the pointer could then be
    // stale.
    const DownloadRecord record = *entry;
    // Comes before the missing-file test, so a refused path is never marked as File lost.
    if (!media_file_allowed(record.filepath, MediaFileUse::Delete, parent))
        return;
    if (vexlo::record_is_missing(record)) {
        parts_.library.set_status(id, STATUS_FILE_LOST);
        parts_.dialogs.information(
            box_parent(parent), APP_NAME,
            QStringLiteral("That saved file is already missing. The library item is marked as File "
                           "lost."));
        return;
    }
    // The full path, not only the name: the question must show which file goes.
    const QString shown = QDir::toNativeSeparators(record.filepath);
    // The path is the only argument put into the text, so a "%1" inside a file name stays as it
    // is.
    if (!parts_.dialogs.ask_yes_no(
            box_parent(parent), APP_NAME,
            QStringLiteral("Delete this file from disk?\n\n%1\n\nThe library item will stay in the "
                           "list so you can redownload it later.")
                .arg(shown)))
        return;
    // Exactly the path the entry names: a link is removed itself, never what it points to, and a
    // folder (which the file test counts as missing) is never removed.
    QFile file(record.filepath);
    // The folder test comes first and stops the condition, so remove() is not called on a folder.
    // In that case the QFile has no error of its own to report, hence the separate reason. A
    // failure leaves the entry's status unchanged.
    if (QFileInfo(record.filepath).isDir() || !file.remove()) {
        const QString reason = QFileInfo(record.filepath).isDir() ? QStringLiteral("The path names a folder.")
                                                                  : file.errorString();
        parts_.dialogs.error(box_parent(parent), APP_NAME,
                             QStringLiteral("Could not delete the file.\n\n%1").arg(reason));
        return;
    }
    // Reached only after remove() succeeded, so a failed deletion never marks the entry as lost.
    parts_.library.set_status(id, STATUS_FILE_LOST);
    parts_.status(QStringLiteral("Deleted the file from disk. The library item is now marked as File lost."));
}

void EntryActions::find_record_file(quint64 id, QWidget* parent) {
    const DownloadRecord* entry = parts_.library.find(id);
    if (!entry)
        return;
    QString start;
    // An entry for /clips/a.mp4 starts the dialog in /clips while that folder exists. An entry
    // without a path leaves `start` empty and takes the fallback below.
    if (!entry->filepath.isEmpty()) {
        const QString folder = QFileInfo(entry->filepath).absolutePath();
        if (QFileInfo(folder).isDir())
            start = folder;
    }
    if (start.isEmpty()) {
        // Trimmed, so a folder box holding only spaces counts as empty and gives app_root.
        const QString typed = parts_.typed_folder().trimmed();
        start = typed.isEmpty() ? parts_.app_root : typed;
    }
    const QString chosen = parts_.dialogs.open_file(box_parent(parent),
                                                    QStringLiteral("Find downloaded file"), start, QString());
    if (chosen.isEmpty())
        return;
    const EngineTools tools = parts_.controller; // the worker's own copy of the tool paths
    parts_.status(QStringLiteral("Reading the details of the file you picked..."));
    // The worker gets only copies and touches neither this object nor the library. The end carries
    // the id rather than a record pointer, as the entry may change or go meanwhile. outcome.get()
    // is called inside the guarded body, so an exception from it passes through the guard.
    run_in_background<MediaInfo>(
        this, [tools, chosen] { return YtDlpController::_probe_media(tools, chosen); },
        [this, id, chosen](const BackgroundOutcome<MediaInfo>& outcome) {
            guarded(QStringLiteral("Finding the file"), [&] { take_found_file(id, chosen, outcome.get()); });
        });
}

void EntryActions::take_found_file(quint64 id, const QString& chosen, const MediaInfo& info) {
    // The entry as it stands now: found again after the inspection (it may be gone).
    const DownloadRecord* now = parts_.library.find(id);
    if (!now) {
        parts_.status(QStringLiteral("The library item was removed before the file you picked was read."));
        return;
    }
    // Starts from the current entry, so whatever take_file_details leaves alone keeps its latest
    // value, including changes made during the inspection.
    DownloadRecord updated = *now;
    take_file_details(updated, chosen, info);
    parts_.library.replace(id, updated);
    parts_.status(QStringLiteral("Updated the library item with the file you picked."));
}

// Takes no parent window, so its box appears over the main window.
void EntryActions::redownload_record(const DownloadRecord& record) {
    if (record.url.isEmpty()) {
        parts_.dialogs.information(
            parts_.window, APP_NAME,
            QStringLiteral("This library item does not have a saved YouTube URL for redownload."));
        return;
    }
    parts_.load_url(record.url);
}

bool EntryActions::sync_history_file_statuses(QList<bool>* missing) {
    return parts_.library.sync_file_statuses(missing);
}

QImage EntryActions::history_thumbnail(const DownloadRecord& record) {
    return parts_.images.history_thumbnail(record);
}

void EntryActions::open_player_window(quint64 id) {
    // Runs before the lookup, so the record copied below carries the statuses this pass has set.
    sync_history_file_statuses();
    const DownloadRecord* entry = parts_.library.find(id);
    if (!entry)
        return;
    const DownloadRecord chosen = *entry;
    QWidget* library_window = parts_.library_window();
    if (!media_file_allowed(chosen.filepath, MediaFileUse::OpenOrPlay, library_window))
        return;
    // This return and those above come before the old player is deleted, so a Play that fails
    // leaves a running player alone.
    if (vexlo::record_is_missing(chosen)) {
        parts_.library.set_status(id, STATUS_FILE_LOST);
        parts_.status(QStringLiteral("The selected library file could not be found."));
        parts_.dialogs.error(
            box_parent(library_window), APP_NAME,
            QStringLiteral("That media file could not be found. This library item is now marked as "
                           "File lost. Use Redownload or Find file in the library."));
        return;
    }
    // The old window's playback goes on until the new window's start stops it.
    delete player_window_.data();
    auto* window = new PlayerWindow(
        parts_.window,
        PlayerParts{parts_.library, parts_.images, parts_.controller, *this, parts_.dialogs, parts_.theme()},
        id, chosen);
    player_window_ = window;
    // The comparison keeps a closing signal of one player from clearing the pointer when it
    // already holds another.
    connect(window, &PlayerWindow::closing, this, [this, window] {
        if (player_window_ == window)
            player_window_ = nullptr;
    });
    // player_window_ is already set here, so directly connected listeners can use player_window()
    // while the new window is still hidden.
    emit player_window_opened(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->start_playback();
    window->poll_player();
}

} // namespace vexlo
