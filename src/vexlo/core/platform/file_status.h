#pragma once

#include "vexlo/core/store/models.h"

#include <QList>

namespace vexlo {

inline const QString STATUS_COMPLETED = QStringLiteral("Completed");
inline const QString STATUS_FILE_LOST = QStringLiteral("File lost");

// True when the entry's file is not on disk: an empty path, nothing there, or a folder. A link
// that leads to a file counts as that file. The disk is asked at every call.
bool record_is_missing(const DownloadRecord& record);

// The file test of every entry, in order, asked of the disk now. Gives the same answers as
// record_is_missing for each; a folder that holds many of the files is read once instead.
QList<bool> records_missing(const QList<DownloadRecord>& records);

// Brings every status in line with the disk. Returns whether any status changed; `missing`, when
// given, receives the file test of each entry in order.
bool sync_statuses(QList<DownloadRecord>& history, QList<bool>* missing = nullptr);

} // namespace vexlo
