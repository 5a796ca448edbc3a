#pragma once

#include "vexlo/core/store/models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>

#include <functional>

namespace vexlo {

// The entries a card list shows, with their file tests, pictures and measured card heights.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, MissingRole };

    using QAbstractListModel::QAbstractListModel;
    // Replaces the entries. Rows that stay (the same entry at the same place, counted from
    // either end) are kept: only the rows that differ send dataChanged, and entries added or
    // removed in between are inserted or removed, so the view keeps its scroll position and
    // current card by itself. Their pictures are kept too.
    // `ids` are the entries' ids in the library (empty: none known).
    void set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing,
                     const QList<quint64>& ids = {});
    // One entry at a time, as the library tells its changes: the other rows, their pictures and
    // heights stay as they are.
    void insert_entry(int row, const DownloadRecord& record, bool missing, quint64 id);
    void remove_entry(int row);
    void replace_entry(int row, const DownloadRecord& record, bool missing);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const DownloadRecord& record(int row) const { return records_[row]; }
    bool missing(int row) const { return missing_.value(row); }
    // The row's entry id in the library; 0 when not known.
    quint64 entry_id(int row) const { return ids_.value(row); }
    // The card's picture; null until it is loaded.
    const QImage& thumbnail(int row) const { return thumbs_[row]; }
    // Whether the picture is the entry's own (not a placeholder that a later file may replace).
    bool thumbnail_final(int row) const { return thumb_final_.value(row); }
    void set_thumbnail(int row, const QImage& image, bool final);
    // A card's height when its texts wrap at `width`, remembered until the entry or the width
    // changes; 0 when not known.
    int known_height(int row, int width) const;
    void remember_height(int row, int width, int height) const;
    void forget_heights() const;
    // The card's texts as the layout gives them (for the row's accessible text).
    std::function<QString(const DownloadRecord&)> title_text;
    std::function<QStringList(const DownloadRecord&, bool missing)> detail_texts;

private:
    QList<DownloadRecord> records_;
    QList<bool> missing_;
    QList<quint64> ids_;
    QList<QImage> thumbs_;
    QList<bool> thumb_final_;
    mutable QList<int> heights_;
    mutable int heights_width_ = -1;
    // The same heights kept by a hash of the card's texts: a row that a search hid and brings
    // back under another row number is not measured again.
    mutable QHash<size_t, int> heights_by_texts_;
    size_t texts_hash(int row) const;
};

} // namespace vexlo
