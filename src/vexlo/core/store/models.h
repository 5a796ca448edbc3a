#pragma once

#include "vexlo/core/constants.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace vexlo {

// One ordered member of a record as written to disk: key and value (text or boolean).
using OrderedMembers = QList<std::pair<QString, QJsonValue>>;

struct AppSettings {
    QString download_path;
    QString preferred_format = FORMAT_MP4_VIDEO;
    QString preferred_resolution = QStringLiteral("1080p");
    QString speed_label = QStringLiteral("4 Mbps");
    QString theme_profile = QStringLiteral("youtube");
    QString last_used_url;
    QString custom_image_path;
    QString background_audio_path;
    bool background_audio_loop = true;

    OrderedMembers to_dict() const;
    bool operator==(const AppSettings&) const = default;
};

struct DownloadRecord {
    DownloadRecord() = default;
    DownloadRecord(QString title_, QString url_, QString filepath_, QString downloaded_at_)
        : title(std::move(title_)), url(std::move(url_)), filepath(std::move(filepath_)),
          downloaded_at(std::move(downloaded_at_)) {}

    QString title;
    QString url;
    QString filepath;
    QString downloaded_at;
    QString thumbnail_url;
    QString duration_text = QStringLiteral("Unknown");
    QString filesize_text = QStringLiteral("Unknown");
    QString file_type;
    QString resolution;
    QString video_id;
    QString status = QStringLiteral("Completed");

    OrderedMembers to_dict() const;
    bool operator==(const DownloadRecord&) const = default;
};

// The same library entry after a change made elsewhere: a new status, a moved file or updated
// details leave the title, the link and the saved time as they are.
inline bool same_entry(const DownloadRecord& a, const DownloadRecord& b) {
    return a.title == b.title && a.url == b.url && a.downloaded_at == b.downloaded_at;
}

// The history file's keys in their written order, each with the field it holds.
struct RecordKey {
    const char* key;
    QString DownloadRecord::*field;
};
inline constexpr std::array<RecordKey, 11> RECORD_KEYS{{
    {"title", &DownloadRecord::title},
    {"url", &DownloadRecord::url},
    {"filepath", &DownloadRecord::filepath},
    {"downloaded_at", &DownloadRecord::downloaded_at},
    {"thumbnail_url", &DownloadRecord::thumbnail_url},
    {"duration_text", &DownloadRecord::duration_text},
    {"filesize_text", &DownloadRecord::filesize_text},
    {"file_type", &DownloadRecord::file_type},
    {"resolution", &DownloadRecord::resolution},
    {"video_id", &DownloadRecord::video_id},
    {"status", &DownloadRecord::status},
}};

// The text field of `record` stored under `key` in the history file, or null for another key.
QString* record_field(DownloadRecord& record, QStringView key);

} // namespace vexlo
