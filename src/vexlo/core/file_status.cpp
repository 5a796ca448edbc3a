#include "vexlo/core/file_status.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>

#include <string_view>
#include <unordered_map>
#include <vector>
#endif

namespace vexlo {

namespace {

#ifndef Q_OS_WIN
// A plain stat (follows links).
bool missing_by_stat(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return true;
    return !S_ISREG(info.st_mode);
}

// A folder holding at least this many entries' files is read once instead of asking for each
// file: one directory read costs about as much as a few file look-ups.
constexpr int kFolderReadFrom = 16;
#endif

} // namespace

bool record_is_missing(const DownloadRecord& record) {
    if (record.filepath.isEmpty())
        return true;
#ifdef Q_OS_WIN
    return !QFileInfo(record.filepath).isFile();
#else
    return missing_by_stat(QFile::encodeName(record.filepath));
#endif
}

QList<bool> records_missing(const QList<DownloadRecord>& records) {
    QList<bool> missing(records.size(), true);
#ifdef Q_OS_WIN
    for (qsizetype i = 0; i < records.size(); ++i)
        missing[i] = record_is_missing(records[i]);
#else
    // Entries grouped by the folder part of their path; the folders that hold many of them are
    // listed once, the rest are asked for file by file.
    QHash<QString, QList<qsizetype>> by_folder;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString& path = records[i].filepath;
        if (path.isEmpty())
            continue;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QStringView name = slash < 0 ? QStringView() : QStringView(path).mid(slash + 1);
        if (slash < 0 || name.isEmpty() || name == u"." || name == u"..") {
            missing[i] = missing_by_stat(QFile::encodeName(path));
            continue;
        }
        by_folder[slash == 0 ? QStringLiteral("/") : path.left(slash)].append(i);
    }
    for (auto it = by_folder.cbegin(); it != by_folder.cend(); ++it) {
        const QList<qsizetype>& members = it.value();
        DIR* folder = members.size() >= kFolderReadFrom ? ::opendir(QFile::encodeName(it.key()).constData()) : nullptr;
        if (!folder) {
            for (qsizetype i : members)
                missing[i] = missing_by_stat(QFile::encodeName(records[i].filepath));
            continue;
        }
        // The wanted names, then one pass over the folder marks which of them are regular files;
        // links and entries of unknown type are asked for one by one.
        enum State : char { Absent, File, Ask };
        std::vector<QByteArray> names;
        names.reserve(members.size());
        std::unordered_map<std::string_view, State> wanted;
        wanted.reserve(members.size());
        for (qsizetype i : members) {
            const QString& path = records[i].filepath;
            names.push_back(QFile::encodeName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)));
            wanted.emplace(std::string_view(names.back().constData(), names.back().size()), Absent);
        }
        while (const dirent* entry = ::readdir(folder)) {
            const auto found = wanted.find(std::string_view(entry->d_name));
            if (found == wanted.end())
                continue;
            if (entry->d_type == DT_REG)
                found->second = File;
            else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                found->second = Ask;
            // a folder or another kind of entry stays absent
        }
        ::closedir(folder);
        for (qsizetype k = 0; k < members.size(); ++k) {
            const qsizetype i = members[k];
            const State state = wanted.at(std::string_view(names[k].constData(), names[k].size()));
            missing[i] = state == File ? false : state == Ask ? missing_by_stat(QFile::encodeName(records[i].filepath))
                                                              : true;
        }
    }
#endif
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
