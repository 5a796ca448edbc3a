#include "vexlo/core/file_status.h"

#include "vexlo/core/platform.h"

namespace vexlo {

bool record_is_missing(const DownloadRecord& record) {
    if (record.filepath.isEmpty())
        return true;
    return !platform::is_regular_file(record.filepath);
}

bool sync_statuses(QList<DownloadRecord>& history, QList<bool>* missing) {
    bool changed = false;
    if (missing) {
        missing->clear();
        missing->reserve(history.size());
    }
    for (DownloadRecord& record : history) {
        const bool lost = record_is_missing(record);
        const QString& expected = lost ? STATUS_FILE_LOST : STATUS_COMPLETED;
        if (record.status != expected) {
            record.status = expected;
            changed = true;
        }
        if (missing)
            missing->append(lost);
    }
    return changed;
}

} // namespace vexlo
