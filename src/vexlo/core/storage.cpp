/*
 * Keeps settings and download history as JSON files in one data folder, next to a folder of cached
 * thumbnails. The constructor settles the paths and creates both folders, and the load and save
 * methods then work from those paths. Loading is lenient: a settings file that cannot be used
 * gives the defaults, and a single settings member of an unfit type leaves its field as it was.
 * Saving is strict: the bytes replace the old file as a whole, or StorageError is thrown.
 */
#include "vexlo/core/storage.h"

#include "vexlo/core/folders.h"
#include "vexlo/core/history_reader.h"
#include "vexlo/core/json_text.h"
#include "vexlo/core/platform.h"
#include "vexlo/core/constants.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <QFileInfo>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

// Larger files are treated as unreadable rather than loaded into memory.
constexpr qint64 kMaxJsonFileBytes = 256LL * 1024 * 1024;

// create_folder reports failure as a text, empty on success; here it becomes an exception, so the
// constructor cannot finish with a folder missing.
void make_folder(const QString& path) {
    const QString failure = create_folder(path);
    if (!failure.isEmpty()) {
        throw StorageError(QStringLiteral("Could not create the folder %1: %2")
                               .arg(QDir::toNativeSeparators(path), failure)
                               .toStdString());
    }
}

// Lets a flag be stored as any JSON type: 0, an empty text and an empty list or object are false.
// The text "false" is not empty, so it gives true.
bool is_truthy(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: return value.toDouble() != 0.0;
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Array: return !value.toArray().isEmpty();
    case QJsonValue::Object: return !value.toObject().isEmpty();
    default: return false; // null, undefined
    }
}

// The field keeps its present value when the key is missing or holds null, a list or an object. An
// empty string does count as a value and replaces the default.
void take_text(const QJsonObject& object, const char* key, QString& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        return;
    QString text;
    if (json_value_text(it.value(), text))
        field = text;
}

} // namespace

bool json_value_text(const QJsonValue& value, QString& out) {
    switch (value.type()) {
    case QJsonValue::String: out = value.toString(); return true;
    case QJsonValue::Bool: out = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); return true;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // A whole number loses its fraction mark: 3.0 survives the cast to qint64 and gives "3".
        // 0.5 becomes 0 in the cast, differs, and is written in its shortest form, "0.5".
        if (d == static_cast<double>(static_cast<qint64>(d)) && std::abs(d) < 9.0e15)
            out = QString::number(static_cast<qint64>(d));
        else
            out = QString::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    default: return false;
    }
}

AppStorage::AppStorage(const QString& app_name, const QString& app_root) {
    QString root = platform::local_app_data_root();
    if (root.isEmpty())
        root = QDir(app_root).filePath(QStringLiteral(".localdata"));
    data_root = QDir(root).filePath(app_name);
    settings_path = QDir(data_root).filePath(QStringLiteral("settings.json"));
    history_path = QDir(data_root).filePath(QStringLiteral("history.json"));
    thumbnail_cache_dir = QDir(data_root).filePath(QStringLiteral("thumb_cache"));
    make_folder(data_root);
    make_folder(thumbnail_cache_dir);
}

// Once the file has been read, out holds its bytes even if a later check gives false, so callers
// must go by the result and not by out.
bool read_json_bytes(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > kMaxJsonFileBytes)
        return false;
    out = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a cut-off file
    // could pass as a complete one.
    if (file.error() != QFileDevice::NoError)
        return false;
    // A byte-order mark is itself valid UTF-8, so the check below would let it through.
    if (out.startsWith("\xEF\xBB\xBF"))
        return false;
    return QByteArrayView(out).isValidUtf8();
}

bool read_json_file(const QString& path, QJsonDocument& out) {
    QByteArray bytes;
    if (!read_json_bytes(path, bytes))
        return false;
    QJsonParseError error{};
    out = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}

// The target keeps its old content until commit() puts the temporary file in its place. A short
// write counts as a failure, so a partial file is not committed.
void write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StorageError(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
    }
}

AppSettings settings_from_json(const QJsonObject& object, const QString& default_download_path) {
    AppSettings settings;
    settings.download_path = default_download_path;
    QString path;
    const auto it = object.constFind(QLatin1String("download_path"));
    // Stricter than take_text: an empty stored path is ignored too, and the caller's default
    // stays.
    if (it != object.constEnd() && json_value_text(it.value(), path) && !path.isEmpty())
        settings.download_path = path;
    take_text(object, "preferred_format", settings.preferred_format);
    take_text(object, "preferred_resolution", settings.preferred_resolution);
    take_text(object, "speed_label", settings.speed_label);
    take_text(object, "theme_profile", settings.theme_profile);
    take_text(object, "last_used_url", settings.last_used_url);
    take_text(object, "custom_image_path", settings.custom_image_path);
    take_text(object, "background_audio_path", settings.background_audio_path);
    const auto loop = object.constFind(QLatin1String("background_audio_loop"));
    // A stored null turns the loop off, while a missing key leaves the default of AppSettings.
    if (loop != object.constEnd())
        settings.background_audio_loop = is_truthy(loop.value());
    return settings;
}

DownloadRecord record_from_json(const QJsonObject& object) {
    DownloadRecord record;
    // Set before the pass, so it stays when the title is missing or null; a stored title, even an
    // empty one, overwrites it.
    record.title = UNKNOWN_TITLE;
    // One pass over the stored members; keys that are not fields are skipped.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QString* field = record_field(record, it.key());
        if (!field)
            continue;
        QString text;
        if (json_value_text(it.value(), text))
            *field = text;
    }
    return record;
}

AppSettings AppStorage::load_settings(const QString& default_download_path) const {
    QJsonDocument document;
    // Valid JSON with a list at the top is also turned away here, since the settings are read by
    // key.
    if (!read_json_file(settings_path, document) || !document.isObject()) {
        AppSettings defaults;
        defaults.download_path = default_download_path;
        return defaults;
    }
    return settings_from_json(document.object(), default_download_path);
}

void AppStorage::save_settings(const AppSettings& settings) const {
    write_file_atomically(settings_path, settings_to_json(settings));
}

// A missing file and an unreadable one both give an empty list, so the caller cannot tell them
// apart; saving that list replaces whatever the file held.
QList<DownloadRecord> AppStorage::load_history() const {
    QList<DownloadRecord> history;
    QByteArray bytes;
    if (read_json_bytes(history_path, bytes))
        read_history_json(bytes, history); // leaves the list empty for anything but a JSON array
    return history;
}

void AppStorage::save_history(const QList<DownloadRecord>& history) const {
    write_file_atomically(history_path, history_to_json(history));
}

QString AppStorage::cached_thumbnail_path(const QString& video_id) const {
    QString name = video_id.isEmpty() ? QStringLiteral("unknown") : video_id;
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f\x7f])"));
    const bool dots_only = QRegularExpression(QStringLiteral(R"(^\.+$)")).match(name).hasMatch();
    if (name.contains(unsafe) || dots_only || name.contains(QStringLiteral("..")) || name.size() > 200 ||
        name != name.trimmed()) {
        // The id is hashed as it came, so the same id finds the same file again: "a/b" becomes
        // "id-", 40 hex digits and ".jpg". Merely dropping the slash would make it share a file
        // with the id "ab".
        const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
        name = QStringLiteral("id-") + QString::fromLatin1(digest);
    }
    return QDir(thumbnail_cache_dir).filePath(name + QStringLiteral(".jpg"));
}

} // namespace vexlo
