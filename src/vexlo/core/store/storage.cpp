#include "vexlo/core/store/storage.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

// How long a history save waits for another program's save to finish before it goes ahead.
constexpr int kHistoryLockWaitMs = 5000;

void make_folder(const QString& path) {
    const QString failure = create_folder(path);
    if (!failure.isEmpty()) {
        throw StorageError(QStringLiteral("Could not create the folder %1: %2")
                               .arg(QDir::toNativeSeparators(path), failure)
                               .toStdString());
    }
}

bool is_truthy(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    default:
        return false; // null, undefined
    }
}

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
    case QJsonValue::String:
        out = value.toString();
        return true;
    case QJsonValue::Bool:
        out = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without a fraction; the range check comes first, as converting a
        // larger double to an integer is undefined.
        if (std::abs(d) < 9.0e15 && d == static_cast<double>(static_cast<qint64>(d)))
            out = QString::number(static_cast<qint64>(d));
        else
            out = QString::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    default:
        return false;
    }
}

AppStorage::AppStorage(const QString& app_name, const QString& app_root) {
    QString root = platform::local_app_data_root();
    if (root.isEmpty())
        root = QDir(app_root).filePath(QStringLiteral(".localdata"));
    data_root = QDir(root).filePath(app_name);
    settings_path = QDir(data_root).filePath(QStringLiteral("settings.json"));
    history_path = QDir(data_root).filePath(QStringLiteral("history.json"));
    options_path = QDir(data_root).filePath(QStringLiteral("options.json"));
    thumbnail_cache_dir = QDir(data_root).filePath(QStringLiteral("thumb_cache"));
    make_folder(data_root);
    make_folder(thumbnail_cache_dir);
}

bool is_development_tree(const QString& folder) {
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QStringLiteral("src/vexlo"))).isDir() &&
           QFileInfo(dir.filePath(QStringLiteral("CMakePresets.json"))).isFile();
}

QString third_party_notice(const QString& app_root) {
    const QString folder = QDir(app_root).filePath(QStringLiteral("licenses"));
    QByteArray list;
    if (platform::read_regular_file(QDir(folder).filePath(QStringLiteral("THIRD-PARTY.txt")), 256 * 1024,
                                    list) == platform::FileRead::Read)
        return QString::fromUtf8(list).trimmed() + QStringLiteral("\n\nThe licence texts are in ") +
               QDir::toNativeSeparators(folder) + QLatin1Char('.');
    return QStringLiteral(
        "Vexlo uses Qt 6 (LGPL-3.0), libarchive (BSD-2-Clause), gpgv (GPL-3.0-or-later), yt-dlp "
        "(Unlicense) and ffmpeg (GPL) from this system's own packages, each under its own "
        "licence.");
}

QString default_download_path(const QString& app_root) {
    const QFileInfo root(app_root);
    const bool installed =
        root.exists() &&
        (!root.isWritable() ||
         QFileInfo::exists(QDir(app_root).filePath(platform::program_file_name(UNINSTALLER_EXE_NAME))));
    if (is_development_tree(app_root) || !installed)
        return QDir::toNativeSeparators(app_root);
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath();
    return QDir::toNativeSeparators(downloads);
}

bool read_json_bytes(const QString& path, QByteArray& out, qint64 max_bytes) {
    // Only a regular file, never more than the cap: a FIFO would hold the start for ever and a
    // device (/dev/zero) would fill the memory.
    if (platform::read_regular_file(path, max_bytes, out) != platform::FileRead::Read)
        return false;
    if (out.startsWith("\xEF\xBB\xBF"))
        return false;
    return QByteArrayView(out).isValidUtf8();
}

bool parse_json(const QByteArray& bytes, QJsonDocument& out) {
    QJsonParseError error{};
    out = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}

bool read_json_file(const QString& path, QJsonDocument& out) {
    QByteArray bytes;
    return read_json_bytes(path, bytes) && parse_json(bytes, out);
}

void write_file_atomically(const QString& given_path, const QByteArray& bytes) {
    // Not QSaveFile: on a full disk Qt 6.4's commit() can report success and put an empty file in
    // place of the old one. Every step here is checked, and the old file is replaced only once
    // the new bytes are on the disk.
    //
    // A name that is a link is written through: the file it leads to is replaced, the link stays.
    QString path = given_path;
    QFileInfo link(given_path);
    for (int depth = 0; depth < 40 && link.isSymLink(); ++depth)
        link.setFile(link.symLinkTarget());
    if (!link.isSymLink()) // else a loop of links: replaced as it is
        path = link.filePath();
    QFile file;
    QString temporary; // the new file's name beside the target, once it has one
    bool named = false;
    const auto fail = [&](const QString& reason) {
        if (file.isOpen())
            file.close();
        if (named)
            QFile::remove(temporary);
        throw StorageError(QStringLiteral("Could not write %1: %2")
                               .arg(QDir::toNativeSeparators(given_path), reason)
                               .toStdString());
    };
    const auto new_name = [&] {
        return QStringLiteral("%1.%2.new")
            .arg(path)
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    };
    // The new file, in the target's folder (so on its file system): without a name while it is
    // written where the system allows it, so a kill meanwhile leaves nothing; else "<name>.<random>.new".
    const bool unnamed = platform::open_unnamed_file(file, QFileInfo(path).absolutePath());
    for (int attempt = 0; !unnamed; ++attempt) {
        temporary = new_name();
        file.setFileName(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            named = true;
            break;
        }
        if (!QFileInfo::exists(temporary) || attempt >= 20)
            fail(file.errorString());
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            fail(file.errorString());
        written += n;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        fail(file.errorString());
    if (const QString reason = platform::sync_file_data(file); !reason.isEmpty())
        fail(reason);
    for (int attempt = 0; unnamed && !named; ++attempt) {
        temporary = new_name();
        const QString reason = platform::name_unnamed_file(file, temporary);
        named = reason.isEmpty();
        if (!named && (!QFileInfo::exists(temporary) || attempt >= 20))
            fail(reason);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    // The new file keeps the old one's permissions (a library the user made private stays so).
    if (const QFileInfo old_file(path); old_file.exists())
        QFile::setPermissions(temporary, old_file.permissions());
    if (const QString reason = platform::replace_file(temporary, path); !reason.isEmpty())
        fail(reason);
}

AppSettings settings_from_json(const QJsonObject& object, const QString& default_download_path) {
    AppSettings settings;
    settings.download_path = default_download_path;
    QString path;
    const auto it = object.constFind(QLatin1String("download_path"));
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
    if (loop != object.constEnd())
        settings.background_audio_loop = is_truthy(loop.value());
    return settings;
}

DownloadRecord record_from_json(const QJsonObject& object) {
    DownloadRecord record;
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

FileStamp file_stamp(const QString& path) {
    std::error_code ec;
    const std::filesystem::path native(path.toStdU16String());
    FileStamp stamp;
    // Any file at the name counts (a FIFO or a device too, which loads as unreadable and is kept
    // aside before a save); only a regular file has a size. A folder in the way is no file: the
    // save fails on it and says so.
    const std::filesystem::file_status status = std::filesystem::status(native, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return stamp;
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(native, ec);
        if (ec)
            return stamp;
        stamp.size = static_cast<qint64>(size);
    }
    const auto modified = std::filesystem::last_write_time(native, ec);
    if (ec)
        return stamp;
    stamp.exists = true;
    stamp.modified_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    return stamp;
}

bool read_history_json(const QByteArray& bytes, QList<DownloadRecord>& out) {
    out.clear();
    QJsonDocument document;
    if (!parse_json(bytes, document) || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (element.isObject())
            out.append(record_from_json(element.toObject()));
    }
    return true;
}

bool settings_bytes_readable(const QByteArray& bytes) {
    QJsonDocument document;
    return parse_json(bytes, document) && document.isObject();
}

bool AppStorage::load_object(const QString& path, FileState& state, QJsonObject& out) {
    state = {true, false, file_stamp(path)};
    QByteArray bytes;
    QJsonDocument document;
    if (!read_json_bytes(path, bytes) || !parse_json(bytes, document) || !document.isObject()) {
        state.unreadable = state.stamp.exists;
        return false;
    }
    out = document.object();
    return true;
}

AppSettings AppStorage::load_settings(const QString& default_download_path) {
    QJsonObject object;
    if (!load_object(settings_path, settings_state_, object)) {
        AppSettings defaults;
        defaults.download_path = default_download_path;
        return defaults;
    }
    return settings_from_json(object, default_download_path);
}

void AppStorage::save_settings(const AppSettings& settings) {
    check_before_save(settings_path, settings_state_, nullptr);
    write_file_atomically(settings_path, settings_to_json(settings));
    settings_state_ = {true, false, file_stamp(settings_path)};
}

UserOptions AppStorage::load_options() {
    QJsonObject object;
    return load_object(options_path, options_state_, object) ? options_from_json(object) : UserOptions{};
}

void AppStorage::save_options(const UserOptions& options) {
    // The options file is a JSON object like the settings file: the same test of readability.
    check_before_save(options_path, options_state_, nullptr);
    write_file_atomically(options_path, options_to_json(options));
    options_state_ = {true, false, file_stamp(options_path)};
}

QList<DownloadRecord> AppStorage::load_history() {
    history_state_ = {true, false, file_stamp(history_path)};
    QList<DownloadRecord> history;
    QByteArray bytes;
    // Anything but a readable JSON array leaves the list empty.
    const bool readable = read_json_bytes(history_path, bytes) && read_history_json(bytes, history);
    history_state_.unreadable = !readable && history_state_.stamp.exists;
    history_seen_ = record_identities(history);
    return history;
}

int AppStorage::save_history(QList<DownloadRecord>& history) {
    // One history save at a time among the programs sharing this folder: the look for the other
    // program's changes and the write after it must not fall between that program's look and
    // write. A lock held too long, or a folder where none can be taken, does not stop the save,
    // which then goes ahead unlocked.
    const platform::FolderLock lock(data_root, QStringLiteral("history"), kHistoryLockWaitMs);
    int changed = 0;
    QList<DownloadRecord> on_disk;
    if (check_before_save(history_path, history_state_, &on_disk)) {
        // Someone else saved since: a three-way merge against the file as this store last read or
        // wrote it. Their new entries are taken; entries they removed go here too; entries removed
        // here (seen before, no longer in the list) stay removed.
        const QSet<RecordIdentity> there = record_identities(on_disk);
        const qsizetype before = history.size();
        history.removeIf([&](const DownloadRecord& record) {
            const RecordIdentity identity = record_identity(record);
            return history_seen_.contains(identity) && !there.contains(identity);
        });
        changed += static_cast<int>(before - history.size());
        QSet<RecordIdentity> known = record_identities(history);
        known.unite(history_seen_);
        const bool any_new = std::any_of(on_disk.cbegin(), on_disk.cend(), [&](const DownloadRecord& record) {
            return !known.contains(record_identity(record));
        });
        if (any_new)
            changed += merge_records(history, on_disk, history_seen_).added;
    }
    write_file_atomically(history_path, history_to_json(history));
    history_state_ = {true, false, file_stamp(history_path)};
    history_seen_ = record_identities(history);
    if (changed > 0 && on_history_merged)
        on_history_merged(changed);
    return changed;
}

bool AppStorage::check_before_save(const QString& path, FileState& state, QList<DownloadRecord>* history) {
    if (!state.known)
        return false; // never read here: nothing to compare with
    const FileStamp now = file_stamp(path);
    if (!now.exists || (now == state.stamp && !state.unreadable))
        return false;
    QByteArray bytes;
    bool readable = read_json_bytes(path, bytes);
    if (readable)
        readable = history ? read_history_json(bytes, *history) : settings_bytes_readable(bytes);
    if (!readable) {
        keep_aside(path);
        return false;
    }
    return now != state.stamp;
}

QString keep_file_aside(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.completeBaseName() + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(stem + QStringLiteral(".json"));
    for (int n = 2; platform::entry_exists(target); ++n)
        target = info.dir().filePath(stem + QStringLiteral("-%1.json").arg(n));
    // A rename of the name itself: a link, a FIFO or a device moves as it is, never copied.
    if (!platform::move_entry(path, target, false).isEmpty()) {
        throw StorageError(QStringLiteral("Could not keep the unreadable file %1 aside as %2")
                               .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target))
                               .toStdString());
    }
    return target;
}

void AppStorage::keep_aside(const QString& path) {
    const QString target = keep_file_aside(path);
    if (on_kept_aside)
        on_kept_aside(target);
}

QString AppStorage::cached_thumbnail_path(const QString& video_id) const {
    QString name = video_id.isEmpty() ? QStringLiteral("unknown") : video_id;
    const auto unsafe = [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"/\\:*?\"<>|").contains(c);
    };
    const bool dots_only = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.'; });
    if (std::any_of(name.cbegin(), name.cend(), unsafe) || dots_only || name.contains(QStringLiteral("..")) ||
        name.size() > 200 || name != name.trimmed()) {
        const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
        name = QStringLiteral("id-") + QString::fromLatin1(digest);
    }
    return QDir(thumbnail_cache_dir).filePath(name + QStringLiteral(".jpg"));
}

} // namespace vexlo
