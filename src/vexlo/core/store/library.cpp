/*
 * Keeps the download history in memory as two parallel lists, records and ids, where the same row
 * in both means the same entry. A change updates both lists first, then emits the signal for its
 * rows, then changed(), and saves last. The save can itself bring in entries from disk, in which
 * case the ids are matched again and a second round of signals follows.
 */
#include "vexlo/core/store/library.h"

#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/store/storage.h"

#include <QHash>
#include <QSet>

namespace vexlo {

Library::Library(AppStorage& storage, QObject* parent) : QObject(parent), storage_(storage) {}

void Library::load() {
    reset(storage_.load_history());
}

void Library::reset(const QList<DownloadRecord>& records) {
    entries_ = records;
    // The id counter is not rewound, so an id handed out before a reset matches no entry
    // afterwards.
    ids_.clear();
    ids_.reserve(entries_.size());
    for (qsizetype i = 0; i < entries_.size(); ++i)
        ids_.append(take_id());
    emit entries_reset();
    emit changed();
}

int Library::row_of(quint64 id) const {
    if (id == 0)
        return -1;
    return static_cast<int>(ids_.indexOf(id));
}

// The pointer leads into the list itself, so use it at once: a later add, removal, merge or reset
// can leave it dangling.
const DownloadRecord* Library::find(quint64 id) const {
    const int row = row_of(id);
    return row < 0 ? nullptr : &entries_.at(row);
}

quint64 Library::id_of(const DownloadRecord& record) const {
    const qsizetype row = entries_.indexOf(record);
    return row < 0 ? 0 : ids_.at(row);
}

quint64 Library::id_of_same_entry(const DownloadRecord& record) const {
    for (qsizetype row = 0; row < entries_.size(); ++row) {
        if (same_entry(entries_.at(row), record))
            return ids_.at(row);
    }
    return 0;
}

quint64 Library::add(const DownloadRecord& record) {
    const quint64 id = take_id();
    entries_.prepend(record);
    ids_.prepend(id);
    emit entry_added(0);
    // A loop, since a loaded history may be longer than the limit: 150 entries plus the new one
    // lose 51 here.
    while (entries_.size() > MAX_ENTRIES) {
        entries_.removeLast();
        ids_.removeLast();
        // After the removal, size() equals the row the last entry had: with 101 entries, row 100
        // goes and size() is 100.
        emit entry_removed(size());
    }
    emit changed();
    save();
    return id;
}

bool Library::remove(quint64 id) {
    const int row = row_of(id);
    if (row < 0)
        return false;
    entries_.removeAt(row);
    ids_.removeAt(row);
    emit entry_removed(row);
    emit changed();
    save();
    return true;
}

bool Library::replace(quint64 id, const DownloadRecord& record) {
    const int row = row_of(id);
    if (row < 0)
        return false;
    entries_[row] = record;
    emit entry_replaced(row);
    emit changed();
    save();
    return true;
}

// An unchanged status returns false just as an unknown id does, with no signal and no write.
bool Library::set_status(quint64 id, const QString& status) {
    const int row = row_of(id);
    if (row < 0 || entries_.at(row).status == status)
        return false;
    entries_[row].status = status;
    emit entry_replaced(row);
    emit changed();
    save();
    return true;
}

MergeCounts Library::import_records(const QList<DownloadRecord>& incoming) {
    std::vector<qsizetype> order;
    const MergeCounts counts = merge_records(entries_, incoming, {}, &order);
    // Each added entry takes a new id; then the ids follow their entries through the sort.
    for (int i = 0; i < counts.added; ++i)
        ids_.append(take_id());
    // Each item of `order` is the place an entry had before the sort, added ones at the end: ids
    // 1, 2 and new 3 with order 2, 0, 1 become 3, 1, 2.
    QList<quint64> sorted_ids;
    sorted_ids.reserve(ids_.size());
    for (qsizetype place : order)
        sorted_ids.append(ids_.at(place));
    ids_ = std::move(sorted_ids);
    emit entries_reset();
    emit changed();
    save();
    return counts;
}

bool Library::sync_file_statuses(QList<bool>* missing) {
    if (!sync_statuses(entries_, missing))
        return false;
    emit entries_reset();
    emit changed();
    save();
    return true;
}

bool Library::save() {
    // Shared with the list: copied only when the save merges.
    const QList<DownloadRecord> before = entries_;
    int merged = 0;
    try {
        merged = storage_.save_history(entries_);
    } catch (const StorageError& e) {
        // The store may have merged into the list before the write failed; the old list goes back
        // so that its rows still fit ids_.
        entries_ = before;
        emit save_failed(QString::fromUtf8(e.what()));
        return false;
    }
    if (merged > 0) {
        QList<DownloadRecord> now = std::move(entries_);
        // adopt() pairs entries_ with ids_ row by row, so it needs the list from before the merge.
        entries_ = before;
        adopt(std::move(now));
        emit entries_reset();
        emit changed();
        emit merged_from_elsewhere(merged);
    }
    emit saved();
    return true;
}

void Library::adopt(QList<DownloadRecord> records) {
    // Entries can share an identity (an import does not add such a one, but a hand-edited file
    // may hold two): each keeps one of the ids, in order.
    QHash<RecordIdentity, QList<quint64>> by_identity;
    by_identity.reserve(entries_.size());
    for (qsizetype row = 0; row < entries_.size(); ++row)
        by_identity[record_identity(entries_.at(row))].append(ids_.at(row));
    QList<quint64> ids;
    ids.reserve(records.size());
    for (const DownloadRecord& record : records) {
        const auto known = by_identity.find(record_identity(record));
        // With ids 5 and 8 under one identity, the first such record takes 5, the second 8 and a
        // third a new id.
        if (known != by_identity.end() && !known->isEmpty())
            ids.append(known->takeFirst());
        else
            ids.append(take_id());
    }
    entries_ = std::move(records);
    ids_ = std::move(ids);
}

} // namespace vexlo
