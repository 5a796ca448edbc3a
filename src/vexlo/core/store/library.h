#pragma once

#include "vexlo/core/store/history_merge.h"
#include "vexlo/core/store/models.h"

#include <QList>
#include <QObject>
#include <QString>

namespace vexlo {

class AppStorage;

// The download library: the history's entries, newest first, each with an id that stays the same
// for this run of the program (the file keeps only the entries' own fields). It saves through the
// store after every change and tells its views what changed: one entry added, removed or replaced
// by its row, or the whole list at once. Window thread only.
class Library : public QObject {
    Q_OBJECT
public:
    // How many entries a completed download leaves at most (the oldest go).
    static constexpr int MAX_ENTRIES = 100;

    explicit Library(AppStorage& storage, QObject* parent = nullptr);

    // Reads "history.json" (an unreadable file loads as an empty library).
    void load();

    const QList<DownloadRecord>& entries() const { return entries_; }
    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const DownloadRecord& at(int row) const { return entries_.at(row); }
    quint64 id_at(int row) const { return ids_.at(row); }
    // The entries' ids, in the entries' order.
    const QList<quint64>& ids() const { return ids_; }
    // The row of the entry with this id, or -1.
    int row_of(quint64 id) const;
    // The entry with this id, or null.
    const DownloadRecord* find(quint64 id) const;
    // The id of the entry equal to `record` in every field, or 0.
    quint64 id_of(const DownloadRecord& record) const;
    // The id of the entry that is `record` after a change of status, file or details (same title,
    // link and saved time), or 0.
    quint64 id_of_same_entry(const DownloadRecord& record) const;

    // A completed download: puts the entry first, drops the oldest beyond MAX_ENTRIES and saves.
    quint64 add(const DownloadRecord& record);
    // Removes the entry and saves; false when no entry has this id.
    bool remove(quint64 id);
    // Replaces the entry's fields and saves; false when no entry has this id.
    bool replace(quint64 id, const DownloadRecord& record);
    // Sets the entry's status and saves when it changed.
    bool set_status(quint64 id, const QString& status);
    // Adds the entries of an imported list that the library does not hold (by identity), sorted
    // newest first with the rest, and saves.
    MergeCounts import_records(const QList<DownloadRecord>& incoming);
    // Brings every status in line with the disk, and saves when one changed. `missing`, when
    // given, receives the file test of each entry in order.
    bool sync_file_statuses(QList<bool>* missing = nullptr);

    // Writes the whole library, first merging what another copy of the program saved meanwhile
    // (AppStorage::save_history). Returns whether the save worked; a failure keeps the entries and
    // is told through save_failed.
    bool save();

    // Replaces the whole list (tests, fixtures); ids are given afresh. Does not save.
    void reset(const QList<DownloadRecord>& records);

signals:
    // One entry was put at `row` (a completed download: row 0); the entries from there on moved
    // one down.
    void entry_added(int row);
    // The entry at `row` left the list; the entries after it moved one up.
    void entry_removed(int row);
    // The entry at `row` took new fields (status, file, details); its id stays.
    void entry_replaced(int row);
    // More than one entry changed at once (a load, an import, a status synchronisation, a merge
    // of another copy's save): a view reads the list afresh.
    void entries_reset();
    // The list changed, after any of the above: entries were added, removed, changed or reordered.
    void changed();
    // A save failed; `reason` names the file and the system's reason.
    void save_failed(const QString& reason);
    // A save worked.
    void saved();
    // A save merged entries another copy of the program added or removed.
    void merged_from_elsewhere(int count);

private:
    quint64 take_id() { return next_id_++; }
    // Gives the entries of `records` their ids: an entry that was in the list keeps its id (by
    // identity), a new one gets a new id.
    void adopt(QList<DownloadRecord> records);

    AppStorage& storage_;
    QList<DownloadRecord> entries_;
    QList<quint64> ids_;
    quint64 next_id_ = 1;
};

} // namespace vexlo
