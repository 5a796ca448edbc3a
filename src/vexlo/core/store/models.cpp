/*
 * Turns settings and records into ordered key and value pairs for writing, and finds a record's
 * field by its key. Records use RECORD_KEYS both ways, so a field added there is written and found
 * alike; a new setting must be added to its list by hand.
 */
#include "vexlo/core/store/models.h"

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
    OrderedMembers members;
    members.reserve(qsizetype(RECORD_KEYS.size()));
    for (const RecordKey& entry : RECORD_KEYS)
        members.append({QString::fromLatin1(entry.key), this->*entry.field});
    return members;
}

// The pointer leads into `r`, so writing through it changes that record. Keys match exactly, case
// included.
QString* record_field(DownloadRecord& r, QStringView key) {
    for (const RecordKey& entry : RECORD_KEYS) {
        if (key == QLatin1String(entry.key))
            return &(r.*entry.field);
    }
    return nullptr;
}

} // namespace vexlo
