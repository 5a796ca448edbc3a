#include "vexlo/core/file_status.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace vexlo {

bool record_is_missing(const DownloadRecord& record) {
    if (record.filepath.isEmpty())
        return true;
#ifdef Q_OS_WIN
    return !QFileInfo(record.filepath).isFile();
#else
    // A plain stat (follows links): this runs for every entry on every redraw.
    struct stat info {};
    if (::stat(QFile::encodeName(record.filepath).constData(), &info) != 0)
        return true;
    return !S_ISREG(info.st_mode);
#endif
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
