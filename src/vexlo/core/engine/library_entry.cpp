/*
 * Builds the library's record of a downloaded file from the file itself, its media details and the
 * preview, with details read from the file taking precedence over the preview's.
 */
#include "vexlo/core/engine/library_entry.h"

#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/value_helpers.h"

#include <QFileInfo>

namespace vexlo {

void take_file_details(DownloadRecord& record, const QString& path, const MediaInfo& info) {
    // An empty detail leaves the record's present value, so a failed reading does not wipe what
    // was known before.
    const auto take = [](QString& field, const QString& value) {
        if (!value.isEmpty())
            field = value;
    };
    record.filepath = path;
    take(record.file_type, info.file_type);
    take(record.resolution, info.resolution);
    take(record.filesize_text, info.filesize_text);
    take(record.duration_text, info.duration_text);
    record.status = STATUS_COMPLETED;
}

DownloadRecord library_entry_for(const QString& link, const QString& path, const MediaInfo& info,
                                 const PreviewMetadata& preview, const QString& title,
                                 const QString& saved_at) {
    const QFileInfo file(path);
    QString name = title;
    // The given title wins, then the preview's, then the file name without its last suffix:
    // "clip.final.mp4" gives "clip.final".
    if (name.isEmpty())
        name = preview.title.isEmpty() ? file.completeBaseName() : preview.title;
    DownloadRecord record(name, link, path, saved_at);
    record.thumbnail_url = preview.thumbnail_url;
    record.video_id = preview.video_id;
    record.duration_text = or_unknown(preview.duration_text);
    record.filesize_text = or_unknown(preview.filesize_text);
    record.resolution = or_unknown(preview.resolution);
    record.file_type = file.suffix().toUpper();
    // Must come after the preview's values, which would otherwise overwrite the file's own.
    take_file_details(record, path, info);
    return record;
}

} // namespace vexlo
