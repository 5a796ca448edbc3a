/*
 * Holds the rows of a card list as parallel lists: records, file tests, ids, pictures, final flags
 * and heights, all indexed by row number. A whole new list is compared with the old one from both
 * ends, so that rows in common keep their pictures and the view hears only of real changes, while
 * single entries are inserted, removed or replaced directly. Changes to the rows run between Qt's
 * begin and end calls, and the per-row lists must be changed together there. Heights are cached
 * twice, by row and by a hash of the card's contents, both for one width at a time.
 */
#include "vexlo/ui/card_list/history_list_model.h"

#include "vexlo/core/platform/file_status.h"
#include "vexlo/ui/card_list/card_texts.h"

namespace vexlo {

namespace {

// The same row in a refreshed list: the same entry, with the same picture.
bool same_row(const DownloadRecord& a, const DownloadRecord& b) {
    // The video id is tested as well, because it decides whether the picture already loaded can
    // stay with the row.
    return same_entry(a, b) && a.video_id == b.video_id;
}

} // namespace

void HistoryListModel::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing,
                                   const QList<quint64>& ids) {
    // Ids are taken whole before the paths part. They are not compared, so a row whose id alone
    // changed sends no signal.
    ids_ = ids;
    const qsizetype old_count = records_.size();
    const qsizetype new_count = records.size();
    // Rows kept at the front and at the back; what lies between is replaced.
    qsizetype front = 0;
    // Old rows A B C D against new rows A X C D give front 1 and back 2, so only B is removed and
    // X inserted.
    while (front < old_count && front < new_count && same_row(records_[front], records[front]))
        ++front;
    qsizetype back = 0;
    // Stopping short of the front rows keeps a row from being counted twice. Old rows A A against
    // new row A give front 1 and back 0, and the second A is removed.
    while (back < old_count - front && back < new_count - front &&
           same_row(records_[old_count - 1 - back], records[new_count - 1 - back]))
        ++back;
    const qsizetype old_middle = old_count - front - back;
    const qsizetype new_middle = new_count - front - back;

    if (old_count > 0 && new_count > 0 && front == 0 && back == 0) {
        // Nothing in common (a new search, for instance): one reset is cheapest.
        beginResetModel();
        records_ = records;
        missing_ = missing;
        thumbs_ = QList<QImage>(new_count);
        thumb_final_ = QList<bool>(new_count, false);
        heights_ = QList<int>(new_count, 0);
        endResetModel();
        return;
    }

    // Rows before and after the replaced stretch that changed in place.
    // A picture is looked up again for an entry that now names another file.
    QList<int> changed;
    QList<int> moved;
    // Takes the old and the new row number, which differ for rows at the back when the middle
    // changes length. It has to run before the removal below, while records_ still has its old
    // numbering.
    const auto compare = [&](qsizetype o, qsizetype n) {
        if (!(records_[o] == records[n]) || missing_.value(o) != missing.value(n))
            changed << int(n);
        if (records_[o].filepath != records[n].filepath)
            moved << int(n);
    };
    for (qsizetype i = 0; i < front; ++i)
        compare(i, i);
    for (qsizetype k = 0; k < back; ++k)
        compare(old_count - 1 - k, new_count - 1 - k);
    if (old_middle > 0) {
        // Qt takes the last row as inclusive, hence the -1.
        beginRemoveRows({}, int(front), int(front + old_middle - 1));
        records_.remove(front, old_middle);
        // The file tests may be fewer than the rows, and a removal must stay within the list.
        if (missing_.size() >= front + old_middle)
            missing_.remove(front, old_middle);
        thumbs_.remove(front, old_middle);
        thumb_final_.remove(front, old_middle);
        heights_.remove(front, old_middle);
        endRemoveRows();
    }
    if (new_middle > 0) {
        beginInsertRows({}, int(front), int(front + new_middle - 1));
        // Blank rows are put in first and then filled. All of it, the file tests included, is done
        // before endInsertRows(), when views start to read the new rows.
        records_.insert(front, new_middle, DownloadRecord());
        thumbs_.insert(front, new_middle, QImage());
        thumb_final_.insert(front, new_middle, false);
        heights_.insert(front, new_middle, 0);
        for (qsizetype i = front; i < front + new_middle; ++i)
            records_[i] = records[i];
        missing_ = missing;
        endInsertRows();
    }
    // Take the new texts whole (shares the caller's list) and show the rows that changed.
    records_ = records;
    missing_ = missing;
    // Only the flag is cleared: the old picture stays on the card until a loading pass brings
    // another.
    for (int row : std::as_const(moved))
        thumb_final_[row] = false;
    // The signals come last, so a view that reads a row in answer gets the new record and file
    // test.
    for (int row : std::as_const(changed)) {
        heights_[row] = 0;
        const QModelIndex at = index(row);
        emit dataChanged(at, at);
    }
}

// A row equal to the count appends; any other row out of range is ignored.
void HistoryListModel::insert_entry(int row, const DownloadRecord& record, bool missing, quint64 id) {
    if (row < 0 || row > records_.size())
        return;
    // Lists kept in step with the rows (an entry set without file tests or ids has none).
    missing_.resize(records_.size());
    ids_.resize(records_.size());
    beginInsertRows({}, row, row);
    records_.insert(row, record);
    missing_.insert(row, missing);
    ids_.insert(row, id);
    thumbs_.insert(row, QImage());
    thumb_final_.insert(row, false);
    heights_.insert(row, 0);
    endInsertRows();
}

void HistoryListModel::remove_entry(int row) {
    if (row < 0 || row >= records_.size())
        return;
    beginRemoveRows({}, row, row);
    records_.removeAt(row);
    if (row < missing_.size())
        missing_.removeAt(row);
    if (row < ids_.size())
        ids_.removeAt(row);
    thumbs_.removeAt(row);
    thumb_final_.removeAt(row);
    heights_.removeAt(row);
    endRemoveRows();
}

void HistoryListModel::replace_entry(int row, const DownloadRecord& record, bool missing) {
    if (row < 0 || row >= records_.size())
        return;
    // There may be fewer file tests than rows, so the list is grown before it is indexed. Added
    // tests are false.
    missing_.resize(records_.size());
    if (records_[row] == record && missing_[row] == missing)
        return;
    // Another video's picture, or the entry's file moved: the picture is looked up again.
    if (!same_row(records_[row], record)) {
        thumbs_[row] = QImage();
        thumb_final_[row] = false;
    } else if (records_[row].filepath != record.filepath) {
        thumb_final_[row] = false;
    }
    records_[row] = record;
    missing_[row] = missing;
    heights_[row] = 0;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

void HistoryListModel::set_thumbnail(int row, const QImage& image, bool final) {
    if (row < 0 || row >= thumbs_.size())
        return;
    // The flag is stored before the early return, because a placeholder can turn out to be final
    // with the very same image.
    thumb_final_[row] = final;
    // Equal cache keys mean both images share the same contents, so no signal is sent and nothing
    // is repainted.
    if (thumbs_[row].cacheKey() == image.cacheKey() && !thumbs_[row].isNull())
        return;
    thumbs_[row] = image;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

size_t HistoryListModel::texts_hash(int row) const {
    // The file test is part of the hash because a lost file adds a line to the text and so can
    // change the height.
    size_t seed = qHash(missing(row));
    for (const RecordKey& key : RECORD_KEYS)
        seed = qHashMulti(seed, records_[row].*key.field);
    return seed;
}

// Zero stands for "measure it". With heights remembered at width 600, asking for 580 gives 0 for
// every row.
int HistoryListModel::known_height(int row, int width) const {
    if (width != heights_width_ || row < 0 || row >= heights_.size())
        return 0;
    if (!heights_[row])
        heights_[row] = heights_by_texts_.value(texts_hash(row));
    return heights_[row];
}

void HistoryListModel::remember_height(int row, int width, int height) const {
    // The hash does not include the width, so heights for another width cannot stay beside the new
    // ones and are all dropped. The starting width of -1 makes the first call take this path.
    if (width != heights_width_) {
        forget_heights();
        heights_width_ = width;
    }
    if (row >= 0 && row < heights_.size()) {
        heights_[row] = height;
        heights_by_texts_.insert(texts_hash(row), height);
    }
}

void HistoryListModel::forget_heights() const {
    // The list keeps its length, since it must match the rows.
    heights_.fill(0);
    heights_by_texts_.clear();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= records_.size())
        return {};
    const DownloadRecord& record = records_[index.row()];
    const bool lost = missing(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QString text = title_text ? title_text(record) : card_title(record);
        // The lost status comes right after the title. With the default texts a lost entry reads
        // as title, status and two detail lines.
        if (lost)
            text += QStringLiteral("\n") + STATUS_FILE_LOST;
        const QStringList lines = detail_texts
                                      ? detail_texts(record, lost)
                                      : QStringList{card_detail_line_1(record), card_detail_line_2(record)};
        for (const QString& line : lines)
            text += QStringLiteral("\n") + line;
        return text;
    }
    case Qt::ToolTipRole:
        return record.title;
    case MissingRole:
        return lost;
    default:
        return {};
    }
}

} // namespace vexlo
