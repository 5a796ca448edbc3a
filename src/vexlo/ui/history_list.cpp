/*
 * Draws a scrolling list of download cards and turns mouse and key input into button activations.
 * `HistoryList::set_entries` passes the records to the model, which keeps the rows shared at both
 * ends, and then loads pictures for the rows in view; the delegate measures and paints from the
 * model. Painting, hit testing and the pulsing region all take button places from `button_rect`,
 * so they agree. Hover, press and focus state lives in the delegate and is changed by its
 * `editorEvent` and by the list's event filter. Measured card heights belong to one width and one
 * layout, so a new layout must clear them.
 */
#include "vexlo/ui/history_list.h"

#include "vexlo/core/file_status.h"
#include "vexlo/ui/card_accessibility.h"
#include "vexlo/core/constants.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

namespace {

const QString kSeparator = QStringLiteral("   |   ");

QString or_text(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

} // namespace

// Runs of white space become one space before the length is tested. With limit 9, "Hello   big
// world" becomes "Hello big world" (15 characters), its first 6 are "Hello ", the trailing space
// goes, and the result is "Hello...". A limit under 4 leaves no room for a character and the dots,
// so the text is then not cut.
QString shorten_display_text(const QString& value, int limit) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = value;
    text.replace(spaces, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty() || limit < 4 || text.size() <= limit)
        return text;
    QString head = text.left(limit - 3);
    while (head.endsWith(QLatin1Char(' ')))
        head.chop(1);
    return head + QStringLiteral("...");
}

QString card_title(const DownloadRecord& record, int limit) {
    return or_text(shorten_display_text(record.title, limit), UNKNOWN_TITLE);
}

QString card_detail_line_1(const DownloadRecord& record) {
    return QStringLiteral("Downloaded: ") + record.downloaded_at + kSeparator + QStringLiteral("Length: ") +
           record.duration_text + kSeparator + QStringLiteral("Size: ") + record.filesize_text;
}

QString card_detail_line_2(const DownloadRecord& record) {
    return QStringLiteral("Type: ") + or_text(record.file_type, QStringLiteral("Unknown")) + kSeparator +
           QStringLiteral("Resolution: ") + or_text(record.resolution, QStringLiteral("Unknown")) + kSeparator +
           QStringLiteral("Status: ") + or_text(record.status, STATUS_COMPLETED);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The same entry in a refreshed list: what a status change, a moved file or an update of its
// details leaves alone.
bool same_entry(const DownloadRecord& a, const DownloadRecord& b) {
    return a.title == b.title && a.url == b.url && a.downloaded_at == b.downloaded_at && a.video_id == b.video_id;
}

} // namespace

// Finds the entries shared at both ends, compares those in place, then removes and inserts only
// the stretch between. Old A B C D and new A E C D give front 1 and back 2, so row 1 is removed
// and a new row 1 inserted. The order matters: comparing needs the old lists, and rows may be
// removed or inserted only between the matching begin and end calls.
void HistoryListModel::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing) {
    const qsizetype old_count = records_.size();
    const qsizetype new_count = records.size();
    // Rows kept at the front and at the back; what lies between is replaced.
    qsizetype front = 0;
    while (front < old_count && front < new_count && same_entry(records_[front], records[front]))
        ++front;
    qsizetype back = 0;
    // Both bounds leave out the front rows, so no row is counted twice. Old A A and new A give
    // front 1; one minus one leaves nothing for the back, and row 1 is removed.
    while (back < old_count - front && back < new_count - front &&
           same_entry(records_[old_count - 1 - back], records[new_count - 1 - back]))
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
        // The heights by row are cleared, but those kept by text remain, so `known_height` can
        // still find a card that was measured at this width.
        heights_ = QList<int>(new_count, 0);
        endResetModel();
        return;
    }

    // Rows before and after the replaced stretch that changed in place.
    // A picture is looked up again for an entry that now names another file.
    QList<int> changed;
    QList<int> moved;
    // `o` is a row in the old lists, `n` the same entry's row in the new ones. It must run before
    // the removal below, which shifts the old rows; the results are stored as new row numbers,
    // which hold once the inserts are done.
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
        beginRemoveRows({}, int(front), int(front + old_middle - 1));
        records_.remove(front, old_middle);
        if (missing_.size() >= front + old_middle)
            missing_.remove(front, old_middle);
        thumbs_.remove(front, old_middle);
        thumb_final_.remove(front, old_middle);
        heights_.remove(front, old_middle);
        endRemoveRows();
    }
    if (new_middle > 0) {
        beginInsertRows({}, int(front), int(front + new_middle - 1));
        // Empty records make the space and are filled from the new list below, all before
        // `endInsertRows`, after which the view may ask for the rows.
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
    // The old picture stays on show but no longer counts as final, so `load_visible_thumbnails`
    // looks it up again.
    for (int row : std::as_const(moved))
        thumb_final_[row] = false;
    // Signals come last, when all lists describe the new entries. The height is zeroed because
    // changed texts may wrap differently; if the same texts were measured before, the hash finds
    // their height again.
    for (int row : std::as_const(changed)) {
        heights_[row] = 0;
        const QModelIndex at = index(row);
        emit dataChanged(at, at);
    }
}

void HistoryListModel::set_thumbnail(int row, const QImage& image, bool final) {
    if (row < 0 || row >= thumbs_.size())
        return;
    // Stored even when the picture is the same, so a row can turn final without a repaint.
    thumb_final_[row] = final;
    // An equal cache key means the same image data, and the view is spared a redraw. A null
    // picture over a null one is still signalled.
    if (thumbs_[row].cacheKey() == image.cacheKey() && !thumbs_[row].isNull())
        return;
    thumbs_[row] = image;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

size_t HistoryListModel::texts_hash(int row) const {
    // The missing flag is part of the hash because it can change the detail texts. The layout's
    // text functions are not, which is why `HistoryList::set_layout` has to forget the heights.
    size_t seed = qHash(missing(row));
    for (const RecordKey& key : RECORD_KEYS)
        seed = qHashMulti(seed, records_[row].*key.field);
    return seed;
}

int HistoryListModel::known_height(int row, int width) const {
    if (width != heights_width_ || row < 0 || row >= heights_.size())
        return 0;
    // The row may be new while its texts were seen before. The height found by hash is copied to
    // the row, so the next call needs no hashing; no match gives 0 again.
    if (!heights_[row])
        heights_[row] = heights_by_texts_.value(texts_hash(row));
    return heights_[row];
}

void HistoryListModel::remember_height(int row, int width, int height) const {
    // A new width makes all earlier heights useless: after cards measured at 600, the first one
    // remembered at 800 empties both stores.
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
        // The layout's text functions win when set, so the accessible text has the same words as
        // the painted card; the plain card lines are the fallback, as in `title_of` and
        // `details_of`.
        QString text = title_text ? title_text(record) : card_title(record);
        if (lost)
            text += QStringLiteral("\n") + STATUS_FILE_LOST;
        const QStringList lines = detail_texts ? detail_texts(record, lost)
                                               : QStringList{card_detail_line_1(record), card_detail_line_2(record)};
        for (const QString& line : lines)
            text += QStringLiteral("\n") + line;
        return text;
    }
    case Qt::ToolTipRole: return record.title;
    case MissingRole: return lost;
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------

CardDelegate::CardDelegate(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette, QObject* parent)
    : QStyledItemDelegate(parent), buttons_(std::move(buttons)), palette_(std::move(palette)) {}

void CardDelegate::set_layout(CardLayout layout) {
    layout_ = std::move(layout);
}

QString CardDelegate::title_of(const DownloadRecord& record) const {
    return layout_.title ? layout_.title(record) : card_title(record);
}

QStringList CardDelegate::details_of(const DownloadRecord& record, bool missing) const {
    return layout_.details ? layout_.details(record, missing)
                           : QStringList{card_detail_line_1(record), card_detail_line_2(record)};
}

// Font measurements are cached and redone when any of the three font keys differs. The reference
// points to the one cached value, so it changes under the caller if a later call brings other
// fonts.
const CardDelegate::Geometry& CardDelegate::geometry(const CardPalette& palette) const {
    const QString key = palette.title_font.key() + QLatin1Char('|') + palette.muted_font.key() + QLatin1Char('|') +
                        palette.button_font.key();
    if (geometry_.key == key)
        return geometry_;
    const QFontMetrics title(palette.title_font);
    const QFontMetrics muted(palette.muted_font);
    const QFontMetrics button(palette.button_font);
    geometry_.key = key;
    geometry_.title_height = title.height();
    geometry_.line_spacing = muted.lineSpacing();
    geometry_.button_height = button.height() + 12;
    geometry_.button_widths.clear();
    for (const CardButtonSpec& spec : buttons_)
        geometry_.button_widths.append(button.horizontalAdvance(spec.label) + 28);
    return geometry_;
}

int CardDelegate::button_rows() const {
    if (buttons_.isEmpty())
        return 0;
    if (!layout_.stretch_buttons)
        return 1;
    const int per_row = std::max(1, layout_.buttons_per_row);
    // Rounds up: 5 buttons at 2 per row give (5 + 1) / 2 = 3 rows. The lower bound of 1 above
    // prevents a division by zero.
    return (static_cast<int>(buttons_.size()) + per_row - 1) / per_row;
}

int CardDelegate::TextBlocks::total() const {
    int sum = title;
    for (int h : details)
        sum += h;
    return sum;
}

int CardDelegate::text_left(const QRect& item_rect) const {
    return item_rect.left() + PADDING + THUMB_W + GAP;
}

// Wrapped texts are measured one by one; otherwise each block has a fixed height from the fonts.
// The fixed form also answers an invalid index, which `load_visible_thumbnails` relies on for a
// typical card height.
CardDelegate::TextBlocks CardDelegate::text_blocks(const QModelIndex& index, int item_width) const {
    const CardPalette palette = palette_();
    const Geometry& g = geometry(palette);
    TextBlocks blocks;
    blocks.title = g.title_height;
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    if (!layout_.wrap_text || !model || !index.isValid()) {
        blocks.details = QList<int>(layout_.detail_lines, g.line_spacing);
        return blocks;
    }
    // Full texts: as many lines as the words need at the card's text width.
    const DownloadRecord& record = model->record(index.row());
    // What remains of the item's width beside the picture. The floor of 50 keeps a very narrow
    // list from measuring text in a zero or negative width.
    const int column = std::max(50, item_width - PADDING * 2 - THUMB_W - GAP - 1);
    const QFontMetrics title_metrics(palette.title_font);
    const QFontMetrics muted(palette.muted_font);
    // Breaking anywhere is allowed when a word alone is wider than the column; a long name without
    // spaces would otherwise run out of the card.
    const int flags = Qt::TextWordWrap | Qt::TextWrapAnywhere;
    // Never lower than one title line, even for an empty text. The 100000 is just a generous
    // height, so that the box does not limit the measured lines.
    blocks.title = std::max(g.title_height,
                            title_metrics.boundingRect(QRect(0, 0, std::min(column, layout_.title_wrap), 100000), flags,
                                                       title_of(record))
                                .height());
    blocks.details.clear();
    for (const QString& line : details_of(record, model->missing(index.row())))
        blocks.details << std::max(g.line_spacing,
                                   muted.boundingRect(QRect(0, 0, std::min(column, layout_.details_wrap), 100000),
                                                      flags, line)
                                       .height());
    return blocks;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Geometry& g = geometry(palette_());
    int width = option.rect.width();
    // An option narrower than the viewport, such as one with an empty rectangle, is measured at
    // the viewport's width.
    if (viewport_width)
        width = std::max(width, viewport_width());
    // Wrapped cards are measured once per entry and width: a search redraw keeps the rows it can.
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    const bool remember = layout_.wrap_text && model && index.isValid();
    if (remember) {
        if (const int known = model->known_height(index.row(), width))
            return {std::max(option.rect.width(), 400), known};
    }
    const TextBlocks blocks = text_blocks(index, width);
    const int rows = button_rows();
    // With 60 of text, a title gap of 4 and one row of buttons 30 high, the column is 60 + 4 + 40
    // = 104. The picture's height counts instead when it is larger.
    const int text_column = blocks.total() + layout_.title_gap + rows * (10 + g.button_height);
    const int height = PADDING + std::max(THUMB_H, text_column) + PADDING + CARD_SPACING;
    if (remember)
        model->remember_height(index.row(), width, height);
    return {std::max(option.rect.width(), 400), height};
}

// Gives button `i` in the coordinates of `item_rect`, which must be the full row rectangle with
// its spacing; `i` must be a valid button number.
QRect CardDelegate::button_rect(const QRect& item_rect, int i) const {
    const Geometry& g = geometry(palette_());
    int top = item_rect.top() + PADDING + layout_.title_gap + 10;
    if (layout_.wrap_text) {
        // Cards of different heights: the buttons sit at the bottom of the text column.
        const int rows = button_rows();
        const int text_height = item_rect.height() - CARD_SPACING - 2 * PADDING;
        // Counts up from the bottom, so the last row ends where the text column ends. For a column
        // of 120 and 2 rows of buttons 30 high, the first starts at 120 - 80 + 10 = 50 and the
        // second at 90, ending at 120.
        top = item_rect.top() + PADDING + text_height - rows * (10 + g.button_height) + 10;
    } else {
        top += g.title_height + layout_.detail_lines * g.line_spacing;
    }
    const int left = text_left(item_rect);
    if (!layout_.stretch_buttons) {
        int x = left;
        for (int k = 0; k < i; ++k)
            x += g.button_widths[k] + BUTTON_SPACING;
        return {x, top, g.button_widths[i], g.button_height};
    }
    const int per_row = std::max(1, layout_.buttons_per_row);
    const int right = item_rect.right() - PADDING;
    const int column = std::max(per_row * 20, right - left + 1);
    const int width = (column - (per_row - 1) * BUTTON_SPACING) / per_row;
    // With 3 per row, button 4 gets 4 / 3 = 1 and 4 % 3 = 1: second row, second column.
    const int row = i / per_row;
    const int col = i % per_row;
    return {left + col * (width + BUTTON_SPACING), top + row * (g.button_height + 10), width, g.button_height};
}

bool CardDelegate::button_enabled(const QModelIndex& index, int i) const {
    const CardButtonSpec& spec = buttons_[i];
    if (spec.disabled_when_missing && index.data(HistoryListModel::MissingRole).toBool())
        return false;
    if (spec.disabled_when_no_path) {
        const auto* model = qobject_cast<const HistoryListModel*>(index.model());
        if (model && index.isValid() && model->record(index.row()).filepath.isEmpty())
            return false;
    }
    return true;
}

// Disabled buttons are found too, so callers test `button_enabled` themselves. The space between
// buttons gives -1.
int CardDelegate::button_at(const QRect& item_rect, const QPoint& pos) const {
    for (int i = 0; i < buttons_.size(); ++i) {
        if (button_rect(item_rect, i).contains(pos))
            return i;
    }
    return -1;
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    if (!model)
        return;
    const DownloadRecord& record = model->record(index.row());
    const bool missing = model->missing(index.row());
    const CardPalette palette = palette_();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The row includes the gap below the card; leaving it undrawn here is what separates the
    // cards.
    const QRect card = option.rect.adjusted(0, 0, -1, -CARD_SPACING - 1);
    const bool current = option.state & QStyle::State_HasFocus;
    painter->setPen(QPen(current ? palette.focus : palette.card_border, current ? 2 : 1));
    painter->setBrush(palette.card);
    painter->drawRoundedRect(card, 10, 10);

    // Thumbnail: loaded when the entries were set or scrolled into view, never here.
    const QRect thumb(card.left() + PADDING, card.top() + PADDING, THUMB_W, THUMB_H);
    const QImage& image = model->thumbnail(index.row());
    if (!image.isNull())
        painter->drawImage(thumb, image);
    else
        painter->fillRect(thumb, palette.ghost);

    // Title row with the badge.
    const int text_left = thumb.right() + 1 + GAP;
    const int text_right = card.right() - PADDING;
    const Geometry& g = geometry(palette);
    const TextBlocks blocks = text_blocks(index, option.rect.width());
    const QFontMetrics title_metrics(palette.title_font);
    int title_right = text_right;
    if (missing) {
        static const QFont badge_font = [] {
            QFont font(QStringLiteral("Bahnschrift SemiBold"), 10);
            font.setWeight(QFont::DemiBold);
            return font;
        }();
        static const QFontMetrics badge_metrics(badge_font);
        const int bw = badge_metrics.horizontalAdvance(STATUS_FILE_LOST) + 20;
        const int bh = badge_metrics.height() + 4;
        const QRect badge(text_right - bw, card.top() + PADDING + (g.title_height - bh) / 2, bw, bh);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.panel);
        painter->drawRect(badge);
        painter->setFont(badge_font);
        painter->setPen(QColor(0xB4, 0x23, 0x18));
        painter->drawText(badge, Qt::AlignCenter, STATUS_FILE_LOST);
        title_right = badge.left() - 12;
    }
    painter->setFont(palette.title_font);
    painter->setPen(palette.title);
    // Takes its height from the same `text_blocks` that `sizeHint` counts with, and stops short of
    // the badge; the outer limit keeps the width from going negative in a narrow card.
    const QRect title_rect(text_left, card.top() + PADDING,
                           std::max(0, std::min(title_right - text_left, layout_.title_wrap)), blocks.title);
    const QString title = title_of(record);
    if (layout_.wrap_text)
        painter->drawText(title_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, title);
    else
        painter->drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          title_metrics.elidedText(title, Qt::ElideRight, title_rect.width()));

    // Details.
    painter->setFont(palette.muted_font);
    painter->setPen(palette.muted);
    const QFontMetrics muted(palette.muted_font);
    // `bottom()` is the last pixel row inside the rectangle, so the next free one is one further.
    int line_top = title_rect.bottom() + 1 + layout_.title_gap;
    const int details_width = std::max(0, std::min(text_right - text_left, layout_.details_wrap));
    const QStringList lines = details_of(record, missing);
    for (int i = 0; i < lines.size(); ++i) {
        const int height = blocks.details.value(i, g.line_spacing);
        const QRect line_rect(text_left, line_top, details_width, height);
        if (layout_.wrap_text)
            painter->drawText(line_rect, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextWrapAnywhere, lines[i]);
        else
            painter->drawText(line_rect, Qt::AlignLeft, muted.elidedText(lines[i], Qt::ElideRight, details_width));
        line_top += height;
    }

    // Buttons.
    painter->setFont(palette.button_font);
    for (int i = 0; i < buttons_.size(); ++i) {
        const QRect rect = button_rect(option.rect, i);
        const bool enabled = button_enabled(index, i);
        // Both parts must match, because the button number alone is the same on each card. A
        // disabled button shows neither state.
        const bool hovered = enabled && hovered_index == index && hovered_button == i;
        const bool pressed = enabled && pressed_index == index && pressed_button == i;
        QColor fill, text, border;
        if (!enabled) {
            fill = palette.disabled;
            text = palette.disabled_text;
            border = palette.disabled;
        } else if (buttons_[i].accent) {
            fill = (hovered || pressed) ? palette.accent_hover : palette.accent;
            text = palette.accent_text;
            border = fill;
        } else {
            fill = (hovered || pressed) ? palette.ghost_hover : palette.ghost;
            text = palette.ghost_text;
            border = palette.ghost_border;
        }
        if (pressed)
            fill = fill.darker(115);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The ring appears on the focused card alone, since `focused_button` is one number for the
        // whole list.
        if (current && focused_button == i) {
            painter->setPen(QPen(palette.focus, 2, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(-2, -2, 2, 2), 9, 9);
        }
        painter->setPen(text);
        painter->drawText(rect, Qt::AlignCenter, buttons_[i].label);
    }
    painter->restore();
}

bool CardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = button_at(option.rect, mouse->position().toPoint());
        // Only the state is noted here. The list's event filter asks for the repaint on the same
        // mouse move, and as `update` just schedules it, the new hover is in place when painting
        // starts. False lets the view handle the move as well.
        if (hovered_index != index || hovered_button != button) {
            hovered_index = index;
            hovered_button = button;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    // A fast second click arrives as a double click instead of a press; handled alike, it arms the
    // button again.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const int button = button_at(option.rect, mouse->position().toPoint());
        if (button < 0 || !button_enabled(index, button))
            return false;
        pressed_index = index;
        pressed_button = button;
        focused_button = button;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = button_at(option.rect, mouse->position().toPoint());
        // Fires only when press and release meet on the same button of the same entry, so sliding
        // off cancels. The button is tested again because the entry may have changed in between.
        const bool fire = pressed_index == index && pressed_button == button && button >= 0 &&
                          button_enabled(index, button);
        // Cleared before the signal, so a slot that changes the list or runs its own event loop
        // finds no press left over.
        pressed_index = QPersistentModelIndex();
        pressed_button = -1;
        if (fire)
            emit button_activated(index.row(), buttons_[button].id);
        return fire;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------

HistoryList::HistoryList(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                         std::function<QImage(const DownloadRecord&)> thumbnail, QWidget* parent)
    : QWidget(parent), thumbnail_(std::move(thumbnail)) {
    install_card_list_accessibility();
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    empty_card_ = new QFrame(this);
    empty_card_->setObjectName(QStringLiteral("empty_history_card"));
    empty_card_->setProperty("vexloStyle", QStringLiteral("Card"));
    auto* empty_layout = new QVBoxLayout(empty_card_);
    empty_layout->setContentsMargins(18, 18, 18, 18);
    empty_layout->setSpacing(8);
    empty_title_ = new QLabel(QStringLiteral("No downloads yet"), empty_card_);
    empty_title_->setProperty("vexloStyle", QStringLiteral("HeroValue"));
    empty_body_ = new QLabel(
        QStringLiteral("Finished videos and audio files appear here with thumbnails and quick actions."), empty_card_);
    empty_body_->setProperty("vexloStyle", QStringLiteral("Muted"));
    empty_body_->setWordWrap(true);
    empty_body_->setMaximumWidth(980);
    empty_layout->addWidget(empty_title_);
    empty_layout->addWidget(empty_body_);
    empty_layout->addStretch(1);

    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("history_view"));
    view_->setProperty("vexloCardList", true); // its cards' buttons are exposed to assistive technology
    view_->setAccessibleName(QStringLiteral("Download library"));
    view_->setUniformItemSizes(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setMouseTracking(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setTabKeyNavigation(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAutoFillBackground(false);
    model_ = new HistoryListModel(this);
    delegate_ = new CardDelegate(std::move(buttons), std::move(palette), this);
    delegate_->viewport_width = [view = view_] { return view->viewport()->width(); };
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // Keys reach the view, while mouse, leave and resize events reach its viewport, so both are
    // filtered.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(delegate_, &CardDelegate::button_activated, this, &HistoryList::button_activated);
    // Connected after `setModel`, which gives the view a new selection model. Each move to another
    // card puts the focus on its first button.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { delegate_->focused_button = 0; });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { load_visible_thumbnails(); });

    stack_->addWidget(empty_card_);
    stack_->addWidget(view_);
    stack_->setCurrentWidget(empty_card_);
}

void HistoryList::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing) {
    // A refresh ends hover and press, so a button held down while the entries change does not fire
    // on release.
    delegate_->hovered_index = QPersistentModelIndex();
    delegate_->pressed_index = QPersistentModelIndex();
    model_->set_entries(records, missing);
    if (records.isEmpty()) {
        stack_->setCurrentWidget(empty_card_);
        return;
    }
    stack_->setCurrentWidget(view_);
    load_visible_thumbnails();
}

void HistoryList::set_layout(const CardLayout& layout) {
    delegate_->set_layout(layout);
    model_->forget_heights();
    model_->title_text = layout.title;
    model_->detail_texts = layout.details;
    // Cards of one height lay out in no time; wrapped texts need each card measured, and again
    // when the width changes.
    view_->setUniformItemSizes(!layout.wrap_text);
    view_->setResizeMode(layout.wrap_text ? QListView::Adjust : QListView::Fixed);
    view_->doItemsLayout();
}

void HistoryList::set_thumbnail_lookup(std::function<std::optional<QImage>(const DownloadRecord&)> lookup) {
    thumbnail_lookup_ = std::move(lookup);
}

void HistoryList::load_visible_thumbnails() {
    const int count = model_->rowCount();
    if (!thumbnail_ || count == 0)
        return;
    const QModelIndex top = view_->indexAt(QPoint(4, 0));
    const int first = top.isValid() ? top.row() : 0;
    // Uniform cards: the first card's height says how many fit; with wrapped texts cards are
    // taller, so this counts a few too many, which is harmless.
    QStyleOptionViewItem option;
    option.initFrom(view_);
    // Asked with no entry, so it gives the fixed height; the bound of 1 guards the division.
    const int card_height = std::max(1, delegate_->CardDelegate::sizeHint(option, QModelIndex()).height());
    const int visible = view_->viewport()->height() / card_height + 2;
    // A viewport 600 high with cards of 150 gives 4 + 2 = 6, and from row 10 the rows 10 to 16 are
    // loaded, or fewer at the end of the list.
    const int last = std::min(count - 1, first + std::max(visible, 6));
    for (int row = first; row <= last; ++row) {
        if (model_->thumbnail_final(row) && !model_->thumbnail(row).isNull())
            continue;
        const DownloadRecord& record = model_->record(row);
        if (thumbnail_lookup_) {
            if (const std::optional<QImage> known = thumbnail_lookup_(record)) {
                model_->set_thumbnail(row, *known, true);
                continue;
            }
        }
        const QImage image = thumbnail_(record);
        // `thumbnail_` may give a placeholder. Asking the lookup again tells: if it now knows the
        // entry, the picture is final; if not, it is shown and tried again on the next call.
        // Without a lookup each picture counts as final.
        const bool final = !thumbnail_lookup_ || thumbnail_lookup_(record).has_value();
        model_->set_thumbnail(row, image, final);
    }
}

// Collects, in viewport coordinates, the current card while the view has focus, the enabled accent
// buttons and an enabled hovered button. While the empty card is shown the view is hidden and the
// region is empty.
QRegion HistoryList::pulsing_region() const {
    QRegion region;
    if (!view_->isVisible())
        return region;
    const QRect area = view_->viewport()->rect();
    const QModelIndex current = view_->currentIndex();
    if (view_->hasFocus() && current.isValid())
        region += view_->visualRect(current).adjusted(-2, -2, 2, 2);
    // `indexAt` gives row -1 when nothing is at the corner; the lower bound turns it into 0. Rows
    // above the viewport are then skipped, and the first one below ends the loop.
    for (int row = std::max(0, view_->indexAt(area.topLeft()).row()); row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        const QRect item = view_->visualRect(index);
        if (item.top() > area.bottom())
            break;
        if (item.bottom() < area.top())
            continue;
        for (int i = 0; i < delegate_->buttons().size(); ++i) {
            const bool hovered = delegate_->hovered_index == index && delegate_->hovered_button == i;
            if (delegate_->button_enabled(index, i) && (delegate_->buttons()[i].accent || hovered))
                region += delegate_->button_rect(item, i).adjusted(-1, -1, 1, 1);
        }
    }
    return region & area;
}

void HistoryList::set_empty_texts(const QString& title, const QString& body) {
    empty_title_->setText(title);
    empty_body_->setText(body);
}

// Emits the same signal as a click after the same enabled test, so a disabled button or an unknown
// id does nothing. `row` must be an existing row.
void HistoryList::press(int row, const QString& id) {
    const QModelIndex index = model_->index(row);
    for (int i = 0; i < delegate_->buttons().size(); ++i) {
        if (delegate_->buttons()[i].id == id && delegate_->button_enabled(index, i))
            emit button_activated(row, id);
    }
}

bool HistoryList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = view_->currentIndex();
        const int count = static_cast<int>(delegate_->buttons().size());
        if (!current.isValid() || count == 0)
            return false;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Tab moves through the card's enabled buttons; past the last one focus leaves the list.
            const int step = key->key() == Qt::Key_Tab ? 1 : -1;
            // From button 1 with button 2 disabled, Tab lands on 3. Another Tab with 4 buttons
            // finds none, returns false, and focus moves on because the view's own Tab navigation
            // is off. Backtab runs the other way.
            for (int i = delegate_->focused_button + step; i >= 0 && i < count; i += step) {
                if (delegate_->button_enabled(current, i)) {
                    delegate_->focused_button = i;
                    view_->viewport()->update(view_->visualRect(current));
                    return true;
                }
            }
            return false;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            const int i = delegate_->focused_button;
            if (i >= 0 && i < count && delegate_->button_enabled(current, i))
                emit button_activated(current.row(), delegate_->buttons()[i].id);
            // Swallowed even when the button is disabled, so the view does not act on the key
            // itself.
            return true;
        }
    }
    if (watched == view_->viewport() && event->type() == QEvent::Leave) {
        delegate_->hovered_index = QPersistentModelIndex();
        delegate_->hovered_button = -1;
        view_->viewport()->update();
    }
    if (watched == view_->viewport() && event->type() == QEvent::MouseMove)
        view_->viewport()->update();
    // A larger or newly shown viewport can bring rows into view without any scrolling.
    if (watched == view_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        load_visible_thumbnails();
    return QWidget::eventFilter(watched, event);
}

} // namespace vexlo
