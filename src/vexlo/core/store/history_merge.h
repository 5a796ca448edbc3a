#pragma once

#include "vexlo/core/store/models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace vexlo {

// What makes two library entries the same entry: title, link and file path with surrounding white
// space removed and in lower case, and the saved time with surrounding white space removed.
struct RecordIdentity {
    QString title;
    QString url;
    QString filepath;
    QString downloaded_at;
    bool operator==(const RecordIdentity&) const = default;
};

inline size_t qHash(const RecordIdentity& identity, size_t seed = 0) {
    return qHashMulti(seed, identity.title, identity.url, identity.filepath, identity.downloaded_at);
}

RecordIdentity record_identity(const DownloadRecord& record);
QSet<RecordIdentity> record_identities(const QList<DownloadRecord>& records);

struct MergeCounts {
    int added = 0;
    int duplicates = 0;
};

// Appends each of `incoming` whose identity is neither in `history` nor in `skip` (nor an earlier
// one of `incoming`), then sorts the whole list by saved time, newest first; the sort is stable,
// so entries with equal times keep their order and those without a time end up last. `order`,
// when given, receives where each entry stood before the sort (as newest_first_order gives it;
// the added ones stood after the old ones, in the order they came), for whatever is kept beside
// the entries.
MergeCounts merge_records(QList<DownloadRecord>& history, const QList<DownloadRecord>& incoming,
                          const QSet<RecordIdentity>& skip = {}, std::vector<qsizetype>* order = nullptr);

// Sorts by saved time, newest first, in code-point order (a character beyond U+FFFF after U+FFFD,
// unlike UTF-16 order; a lone surrogate stands for itself), keeping the order of equal times.
void sort_newest_first(QList<DownloadRecord>& history);
// The places of the entries in that order: element i is where the i-th entry after the sort stands now.
std::vector<qsizetype> newest_first_order(const QList<DownloadRecord>& history);

} // namespace vexlo
