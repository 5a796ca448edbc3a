/*
 * Compares download records with the disk and writes the answer into their status text.
 * sync_statuses asks the disk once through records_missing, then rewrites just the entries whose
 * status differs.
 */
#include "vexlo/core/platform/file_status.h"

#include "vexlo/core/platform/platform.h"

namespace vexlo {

bool record_is_missing(const DownloadRecord& record) {
    if (record.filepath.isEmpty())
        return true;
    return !platform::is_regular_file(record.filepath);
}

QList<bool> records_missing(const QList<DownloadRecord>& records) {
    QStringList paths;
    paths.reserve(records.size());
    // Empty paths stay in the list so that index i means the same record in paths, regular and
    // missing; regular_files answers false for them, which comes out as missing.
    for (const DownloadRecord& record : records)
        paths.append(record.filepath);
    const QList<bool> regular = platform::regular_files(paths);
    QList<bool> missing(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        missing[i] = !regular[i];
    return missing;
}

bool sync_statuses(QList<DownloadRecord>& history, QList<bool>* missing) {
    const QList<bool> lost = records_missing(history);
    bool changed = false;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const QString& expected = lost[i] ? STATUS_FILE_LOST : STATUS_COMPLETED;
        if (std::as_const(history)[i].status != expected) { // no copy of a shared list unless needed
            history[i].status = expected;
            changed = true;
        }
    }
    if (missing)
        *missing = lost;
    return changed;
}

} // namespace vexlo
