/*
 * Maps settings and download records to the keys of their JSON form. The to_dict methods fix the
 * names and the order in which the writer puts them out, and record_field leads from a key back to
 * the member when a history is read.
 */
#include "vexlo/core/models.h"

namespace vexlo {

OrderedMembers AppSettings::to_dict() const {
    return {
        {QStringLiteral("download_path"), download_path},
        {QStringLiteral("preferred_format"), preferred_format},
        {QStringLiteral("preferred_resolution"), preferred_resolution},
        {QStringLiteral("speed_label"), speed_label},
        {QStringLiteral("theme_profile"), theme_profile},
        {QStringLiteral("last_used_url"), last_used_url},
        {QStringLiteral("custom_image_path"), custom_image_path},
        {QStringLiteral("background_audio_path"), background_audio_path},
        {QStringLiteral("background_audio_loop"), background_audio_loop},
    };
}

// The keys must match those in record_field. One added here alone would be written to the history
// but skipped as unknown on the next read.
OrderedMembers DownloadRecord::to_dict() const {
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("url"), url},
        {QStringLiteral("filepath"), filepath},
        {QStringLiteral("downloaded_at"), downloaded_at},
        {QStringLiteral("thumbnail_url"), thumbnail_url},
        {QStringLiteral("duration_text"), duration_text},
        {QStringLiteral("filesize_text"), filesize_text},
        {QStringLiteral("file_type"), file_type},
        {QStringLiteral("resolution"), resolution},
        {QStringLiteral("video_id"), video_id},
        {QStringLiteral("status"), status},
    };
}

// Compares keys exactly, case included, and returns null for an unknown one, which callers must
// check. The pointer leads into the given record, so it is valid only as long as that record is.
QString* record_field(DownloadRecord& r, QStringView key) {
    if (key == u"title")
        return &r.title;
    if (key == u"url")
        return &r.url;
    if (key == u"filepath")
        return &r.filepath;
    if (key == u"downloaded_at")
        return &r.downloaded_at;
    if (key == u"thumbnail_url")
        return &r.thumbnail_url;
    if (key == u"duration_text")
        return &r.duration_text;
    if (key == u"filesize_text")
        return &r.filesize_text;
    if (key == u"file_type")
        return &r.file_type;
    if (key == u"resolution")
        return &r.resolution;
    if (key == u"video_id")
        return &r.video_id;
    if (key == u"status")
        return &r.status;
    return nullptr;
}

} // namespace vexlo
