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

} // namespace vexlo
