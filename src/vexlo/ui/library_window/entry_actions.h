#pragma once

#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/models.h"
#include "vexlo/ui/window_commands.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vexlo {

class Dialogs;
class Library;
class PictureCache;
class YtDlpController;

// What the entry actions act on and through.
struct EntryActionParts {
    Library& library;
    YtDlpController& controller;
    PictureCache& images;
    Dialogs& dialogs;
    // Runs the commands that end later (the file inspection of "Find file").
    CommandGuard& guard;
    // The main window: the parent of the player window, of the export and import dialogs and of
    // every box an action asked for from no other window.
    QWidget* window = nullptr;
    // Shows one sentence in the status line.
    std::function<void(const QString&)> status;
    // Where "Find file" opens when the entry's folder is gone: the download folder as typed in
    // the main window, or the application folder when that is empty.
    std::function<QString()> typed_folder;
    QString app_root;
    // "Redownload" of an entry with a link: loads the link into the URL box (and previews it).
    std::function<void(const QString&)> load_url;
    // The open library window (null when closed): the parent of the boxes of "Play".
    std::function<QWidget*()> library_window;
    // The colours of the profile in use, which a new player window keeps.
    std::function<const ThemeColors&()> theme;
};

// The actions on one library entry (copy its link, open, remove, delete or find its file, load it
// for a new download, play it in the player window) and the export and import of the library.
class EntryActions : public QObject, public EntryCommands {
    Q_OBJECT
public:
    explicit EntryActions(EntryActionParts parts, QObject* parent = nullptr);
    ~EntryActions() override;

    void guarded(const QString& what, const std::function<void()>& body) override;

    // Each takes the entry's id in the library (an id no entry has does nothing); `parent` is the
    // window their boxes and dialogs appear over.
    void copy_record_url(quint64 id, QWidget* parent) override;
    // "Open file" of a card or the player window: hands the entry's file to the desktop's opener.
    void open_record_file(const QString& path, QWidget* parent) override;
    void remove_record_from_history(quint64 id, QWidget* parent) override;
    void delete_record_file(quint64 id, QWidget* parent) override;
    // Asks for the file in a file dialog, reads its details with ffprobe on a worker and then
    // points the entry at it (the windows stay usable meanwhile).
    void find_record_file(quint64 id, QWidget* parent) override;
    // Hands the entry's link to `load_url`; also for a record that is not in the library.
    void redownload_record(const DownloadRecord& record) override;
    // Checks the entry's file, replaces any open player window by one for this entry and plays it.
    void open_player_window(quint64 id) override;
    bool sync_history_file_statuses(QList<bool>* missing = nullptr) override;
    QImage history_thumbnail(const DownloadRecord& record) override;

    // The library's rule for acting on an entry's file (media_files.h): false, after a warning box
    // over `parent` that names the full path and the reason, when the path may not be used so.
    bool media_file_allowed(const QString& path, MediaFileUse use, QWidget* parent);

    // File > "Export downloads": the whole library into a JSON file the user names.
    void export_downloads();
    // File > "Import downloads": merges a file of that form into the library.
    void import_downloads();

    // The player window that is open (null when closed).
    QWidget* player_window() const { return player_window_; }

signals:
    // A player window was built and is about to show.
    void player_window_opened(QWidget* window);

private:
    // The end of find_record_file: the entry `id` (when it is still there) takes the file.
    void take_found_file(quint64 id, const QString& chosen, const MediaInfo& info);
    QWidget* box_parent(QWidget* parent) const { return parent ? parent : parts_.window; }

    EntryActionParts parts_;
    QPointer<QWidget> player_window_;
};

} // namespace vexlo
