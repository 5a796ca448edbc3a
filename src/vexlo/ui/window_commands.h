#pragma once

// What the pop-up windows ask of the program. The main window answers all of it; a pop-up is
// handed these together with the core objects it shows (the library, the downloads, the
// controller) and never reaches into the main window itself.

#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/store/models.h"
#include "vexlo/core/store/options.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace vexlo {

// Runs a command; a failure ends it where it happened and is reported to the user.
class CommandGuard {
public:
    virtual void guarded(const QString& what, const std::function<void()>& body) = 0;

protected:
    ~CommandGuard() = default;
};

// The actions on library entries. Each takes the entry's id in the library (an id no entry has
// does nothing); `parent` is the window their boxes and dialogs appear over.
class EntryCommands : public virtual CommandGuard {
public:
    virtual void copy_record_url(quint64 id, QWidget* parent) = 0;
    virtual void open_record_file(const QString& path, QWidget* parent) = 0;
    virtual void remove_record_from_history(quint64 id, QWidget* parent) = 0;
    virtual void delete_record_file(quint64 id, QWidget* parent) = 0;
    virtual void find_record_file(quint64 id, QWidget* parent) = 0;
    virtual void redownload_record(const DownloadRecord& record) = 0;
    virtual void open_player_window(quint64 id) = 0;
    // Brings the entries' statuses in line with the disk (saving when one changed).
    virtual bool sync_history_file_statuses(QList<bool>* missing = nullptr) = 0;
    // The entry's card picture, from the shared thumbnail cache.
    virtual QImage history_thumbnail(const DownloadRecord& record) = 0;

protected:
    ~EntryCommands() = default;
};

// The queue window's buttons and its "Downloads at once", for the item with this id (0: none).
class QueueCommands : public virtual CommandGuard {
public:
    virtual void queue_remove(quint64 id) = 0;
    virtual void queue_retry(quint64 id) = 0;
    virtual void queue_cancel(quint64 id) = 0;
    virtual void queue_move(quint64 id, int delta) = 0;
    virtual void queue_clear_finished() = 0;
    virtual void set_downloads_at_once(int count) = 0;

protected:
    ~QueueCommands() = default;
};

// The engine folders and their choices, for the engine window.
class EngineCommands : public virtual CommandGuard {
public:
    virtual EngineFolders engine_folders() const = 0;
    virtual EngineOptions engine_options() const = 0;
    virtual void save_engine_options(const EngineOptions& options) = 0;
    // Takes the tools from the engine folders again, after an update changed the per-user one.
    virtual void refresh_engine_tools() = 0;
    // Whether a window installs into the per-user engine folder now. One install at a time: each
    // begins by removing what an unfinished one left there.
    virtual bool engine_install_running() const { return false; }

protected:
    ~EngineCommands() = default;
};

// The download options window: the options as kept, and changes to them.
class OptionsCommands : public virtual CommandGuard {
public:
    virtual const UserOptions& user_options() const = 0;
    // Applies `change` to the options and keeps them in the options file (when it changed them).
    virtual void change_user_options(const std::function<void(UserOptions&)>& change) = 0;
    // What the example file name shows: the link previewed last and the format chosen now.
    virtual const PreviewMetadata& preview_metadata() const = 0;
    virtual QString chosen_format() const = 0;

protected:
    ~OptionsCommands() = default;
};

} // namespace vexlo
