#pragma once

#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/store/models.h"

#include <QString>

namespace vexlo {

// Points `record` at the file `path` and takes the details ffprobe read from it (`info`); a detail
// ffprobe left empty keeps the record's. The entry counts as completed again.
void take_file_details(DownloadRecord& record, const QString& path, const MediaInfo& info);

// The library entry of a file a download saved from `link`: the file's own details, else the
// link's preview's, else "Unknown"; titled `title`, else by the preview, else by the file's name.
DownloadRecord library_entry_for(const QString& link, const QString& path, const MediaInfo& info,
                                 const PreviewMetadata& preview, const QString& title,
                                 const QString& saved_at);

} // namespace vexlo
