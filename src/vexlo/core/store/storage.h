#pragma once

#include "vexlo/core/store/history_merge.h"
#include "vexlo/core/store/models.h"
#include "vexlo/core/store/options.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <stdexcept>

namespace vexlo {

// The largest settings, history or library file read: a larger one is treated as unreadable (or
// refused for an import) rather than loaded into memory.
inline constexpr qint64 MAX_JSON_FILE_BYTES = 256LL * 1024 * 1024;

// A folder that cannot be created or a file that cannot be written; what() names the path and the reason.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the store knows of one of its files on disk: how it looked when this program last read or
// wrote it, so a save can tell whether someone else changed it meanwhile.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const QString& path);

class AppStorage {
public:
    // Computes the paths and creates the data folder and its thumbnail cache. Throws StorageError.
    AppStorage(const QString& app_name, const QString& app_root);

    AppSettings load_settings(const QString& default_download_path);
    // Writes the whole record ("last writer wins" between programs). Throws StorageError.
    void save_settings(const AppSettings& settings);
    // "options.json", read and written as the settings are: an unreadable file loads as the
    // defaults and is kept aside before a save replaces it.
    UserOptions load_options();
    // Throws StorageError.
    void save_options(const UserOptions& options);
    QList<DownloadRecord> load_history();
    // Writes the whole list. When "history.json" changed on disk since this store last read or
    // wrote it (another copy of the program saved), `history` is first merged three ways with it,
    // against the file as this store last saw it: the entries there that `history` does not hold
    // and that this store has not seen before are added (kept newest first), and the entries this
    // store saw there before that are gone from it now are removed, so neither program drops the
    // other's new downloads or brings back the other's removals. Returns how many entries the
    // merge added or removed. Throws StorageError.
    int save_history(QList<DownloadRecord>& history);
    // For a list the caller does not keep (fixtures, tools): merges into a copy.
    void save_history(const QList<DownloadRecord>& history) {
        QList<DownloadRecord> copy = history;
        save_history(copy);
    }

    // A file that exists but cannot be read (torn, not UTF-8, not JSON, the wrong kind of value)
    // loads as the defaults; before a save would replace it, it is renamed beside the original as
    // "<name>.unreadable-<yyyyMMdd-HHmmss>.json". Called with the new path when that happens.
    std::function<void(const QString& kept_path)> on_kept_aside;
    // Called after a history save whose merge added entries to the caller's list or removed some.
    std::function<void(int merged)> on_history_merged;

    // The cache file for a video id. Ordinary ids are used as the file name unchanged; an id that
    // could leave the cache folder (separators, "..", drive colons, control characters) is
    // replaced by a stable hashed name inside it.
    QString cached_thumbnail_path(const QString& video_id) const;

    QString data_root;
    QString settings_path;
    QString history_path;
    QString options_path;
    QString thumbnail_cache_dir;

private:
    struct FileState {
        bool known = false;      // read or written by this store
        bool unreadable = false; // what was read could not be taken as the file's content
        FileStamp stamp;
    };
    // Before a save replaces `path`: when the file is not as this store left it, reads it, and
    // keeps it aside when it cannot be read. Returns whether it changed since this store last read
    // or wrote it and was readable; `history` (for "history.json") then holds its entries.
    bool check_before_save(const QString& path, FileState& state, QList<DownloadRecord>* history);
    // Reads a file that holds one JSON object (the settings, the options) into `out` and notes how
    // it looked; false when it is missing or cannot be read as an object, which the caller loads
    // as its defaults.
    bool load_object(const QString& path, FileState& state, class QJsonObject& out);
    void keep_aside(const QString& path);

    FileState settings_state_;
    FileState options_state_;
    FileState history_state_;
    QSet<RecordIdentity> history_seen_; // identities in "history.json" as last read or written
};

// The download folder used while none is saved. An installed copy (the folder holds the Windows
// installer's uninstaller, or cannot be written, as the package's /opt/vexlo) saves into the user's
// Downloads folder (Windows' known folder, XDG on Linux); a development tree and a copy unpacked
// by hand keep their downloads in the application folder. Native separators.
QString default_download_path(const QString& app_root);

// Whether `folder` is the project's source tree (it holds src/vexlo and CMakePresets.json).
bool is_development_tree(const QString& folder);

// The About box's details: the parts shipped with Vexlo and their licences, from the list in the
// application folder's licenses/THIRD-PARTY.txt, and where their texts are. Without that list (a
// development run), the parts this system's own packages provide.
QString third_party_notice(const QString& app_root);

// Whether `bytes` (already checked as UTF-8 without a byte-order mark) hold a settings file that
// loads as it is: a JSON object.
bool settings_bytes_readable(const QByteArray& bytes);

// Reads a history file's text (already checked as UTF-8 without a byte-order mark) with Qt's JSON
// reader into records: false, with `out` left empty, for text that is not one JSON array.
// Elements that are not objects are skipped; members follow record_from_json (text as is, numbers
// and booleans as their text, null, lists and objects count as missing; the last of duplicate
// keys wins).
bool read_history_json(const QByteArray& bytes, QList<DownloadRecord>& out);

// Reads a JSON file's bytes with the store's rules: missing, not a regular file (a FIFO, a
// device), unreadable, larger than `max_bytes`, not UTF-8 or starting with a byte-order mark all
// give false. Never waits on the file and never reads more than `max_bytes` + 1 bytes.
bool read_json_bytes(const QString& path, QByteArray& out, qint64 max_bytes = MAX_JSON_FILE_BYTES);

// Renames an unreadable data file beside itself as "<name>.unreadable-<yyyyMMdd-HHmmss>.json"
// (a number added when that is taken) and returns the new path. The name moves as it is: a link
// stays a link, a FIFO or device is never opened. Throws StorageError.
QString keep_file_aside(const QString& path);

// Parses a data file's text with Qt's JSON reader, the reader of every data file: false for text
// that is not one JSON object or array.
bool parse_json(const QByteArray& bytes, class QJsonDocument& out);

// Reads a whole JSON document with the store's rules (read_json_bytes): missing, not a regular
// file, unreadable, over-large, not UTF-8, starting with a byte-order mark or not JSON all give false.
bool read_json_file(const QString& path, class QJsonDocument& out);

// Writes bytes whole to `path`: into a new file beside it, which is written, flushed and synced to
// the disk, every step checked, and only then put in place of the old one. On any failure (a full
// disk, no permission) the old file stays as it was, the new one is removed, and StorageError
// names the path and the system's reason. For every file the programs write whole.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Builds records from parsed JSON with the loader's defaults for missing keys.
AppSettings settings_from_json(const class QJsonObject& object, const QString& default_download_path);
DownloadRecord record_from_json(const class QJsonObject& object);

// A present JSON value taken as text: strings as they are, numbers in their shortest form,
// booleans as "true"/"false"; null, lists and objects count as missing (returns false).
bool json_value_text(const class QJsonValue& value, QString& out);

} // namespace vexlo
