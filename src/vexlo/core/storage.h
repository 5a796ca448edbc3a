#pragma once

#include "vexlo/core/models.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace vexlo {

// A folder that cannot be created or a file that cannot be written; what() names the path and the reason.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppStorage {
public:
    // Computes the paths and creates the data folder and its thumbnail cache. Throws StorageError.
    AppStorage(const QString& app_name, const QString& app_root);

    AppSettings load_settings(const QString& default_download_path) const;
    void save_settings(const AppSettings& settings) const; // throws StorageError
    QList<DownloadRecord> load_history() const;
    void save_history(const QList<DownloadRecord>& history) const; // throws StorageError

    // The cache file for a video id. Ordinary ids are used as the file name unchanged; an id that
    // could leave the cache folder (separators, "..", drive colons, control characters) is
    // replaced by a stable hashed name inside it.
    QString cached_thumbnail_path(const QString& video_id) const;

    QString data_root;
    QString settings_path;
    QString history_path;
    QString thumbnail_cache_dir;
};

// The download folder used while none is saved: the application folder, or, when that folder is
// there but cannot be written (an installed copy under /opt), the user's download folder (XDG on
// Linux). Native separators.
QString default_download_path(const QString& app_root);

// Reads a JSON file's bytes with the store's rules: missing, unreadable, over-large, not UTF-8 or
// starting with a byte-order mark all give false.
bool read_json_bytes(const QString& path, QByteArray& out);

// Reads a whole JSON document with the store's rules: missing, unreadable, over-large, not UTF-8,
// starting with a byte-order mark or not JSON all give false.
bool read_json_file(const QString& path, class QJsonDocument& out);

// Writes bytes through a temporary file that replaces the target. Throws StorageError.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Builds records from parsed JSON with the loader's defaults for missing keys.
AppSettings settings_from_json(const class QJsonObject& object, const QString& default_download_path);
DownloadRecord record_from_json(const class QJsonObject& object);

// A present JSON value taken as text: strings as they are, numbers in their shortest form,
// booleans as "true"/"false"; null, lists and objects count as missing (returns false).
bool json_value_text(const class QJsonValue& value, QString& out);

} // namespace vexlo
