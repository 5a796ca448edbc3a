/*
 * Draws each history entry as a card with thumbnail, texts and painted buttons, and turns mouse
 * events into button activations. Measuring, painting and hit testing share the same helpers:
 * geometry() supplies font sizes, text_blocks() the text heights and button_rect() the button
 * places, so a change to spacing in one must be matched in the others. The mouse path runs from
 * editorEvent through button_at to a remembered press, and a release on the same button emits the
 * button's id. Wrapped card heights are remembered in the model, because measuring text is
 * repeated for each row.
 */
#include "vexlo/ui/card_list/card_delegate.h"

#include "vexlo/core/platform/file_status.h"
#include "vexlo/ui/card_list/card_texts.h"
#include "vexlo/ui/card_list/history_list_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vexlo {

// The palette arrives as a function and is called for each measurement and paint, so changed
// colours or fonts apply without a new delegate.
CardDelegate::CardDelegate(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                           QObject* parent)
    : QStyledItemDelegate(parent), buttons_(std::move(buttons)), palette_(std::move(palette)) {}

// The cached geometry depends on fonts and captions, not on the layout, so it stays usable here.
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

const CardDelegate::Geometry& CardDelegate::geometry(const CardPalette& palette) const {
    // The joined font keys identify the measurements. While all three fonts stay the same the
    // cached values are returned; a change in one measures everything again. Callers get a
    // reference to the member, so a later call with other fonts changes what they hold.
    const QString key = palette.title_font.key() + QLatin1Char('|') + palette.muted_font.key() +
                        QLatin1Char('|') + palette.button_font.key();
    if (geometry_.key == key)
        return geometry_;
    const QFontMetrics title(palette.title_font);
    const QFontMetrics muted(palette.muted_font);
    const QFontMetrics button(palette.button_font);
    geometry_.key = key;
    geometry_.title_height = title.height();
    geometry_.line_spacing = muted.lineSpacing();
    // Room around the caption: a font 16 pixels high gives a button 28 high, and a caption 50 wide
    // gives one 78 wide.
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
    // Division rounded up: 5 buttons at 2 per row give (5 + 1) / 2 = 3 rows.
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

// Returns the heights sizeHint adds up and paint uses to place the lines. Without wrapping they
// come from the fonts alone; with wrapping the record's texts are measured.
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
    // The floor of 50 pixels keeps a very narrow view from producing a zero or negative width to
    // wrap at.
    const int column = std::max(50, item_width - PADDING * 2 - THUMB_W - GAP - 1);
    const QFontMetrics title_metrics(palette.title_font);
    const QFontMetrics muted(palette.muted_font);
    const int flags = Qt::TextWordWrap | Qt::TextWrapAnywhere;
    // The rectangle is 100000 pixels tall so that just its width limits the text. The max keeps
    // one full line for an empty title.
    blocks.title =
        std::max(g.title_height, title_metrics
                                     .boundingRect(QRect(0, 0, std::min(column, layout_.title_wrap), 100000),
                                                   flags, title_of(record))
                                     .height());
    blocks.details.clear();
    for (const QString& line : details_of(record, model->missing(index.row())))
        blocks.details << std::max(
            g.line_spacing,
            muted.boundingRect(QRect(0, 0, std::min(column, layout_.details_wrap), 100000), flags, line)
                .height());
    return blocks;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Geometry& g = geometry(palette_());
    int width = option.rect.width();
    // Takes the larger width, so an option that arrives with an empty rectangle is still measured
    // at the viewport's width.
    if (viewport_width)
        width = std::max(width, viewport_width());
    // Wrapped cards are measured once per entry and width: a search redraw keeps the rows it can.
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    const bool remember = layout_.wrap_text && model && index.isValid();
    if (remember) {
        // Zero means no height is stored for this row and width, so the card is measured below.
        if (const int known = model->known_height(index.row(), width))
            return {std::max(option.rect.width(), 400), known};
    }
    const TextBlocks blocks = text_blocks(index, width);
    const int rows = button_rows();
    // Each button row costs its height plus a gap of 10 above it. With a title of 20, two details
    // of 16, a title gap of 4 and one row of 28, the column is 52 + 4 + 38 = 94 pixels. The card
    // is at least as tall as the thumbnail.
    const int text_column = blocks.total() + layout_.title_gap + rows * (10 + g.button_height);
    const int height = PADDING + std::max(THUMB_H, text_column) + PADDING + CARD_SPACING;
    if (remember)
        model->remember_height(index.row(), width, height);
    return {std::max(option.rect.width(), 400), height};
}

// Expects the full item rectangle, including the spacing below the card, and an index within the
// button list.
QRect CardDelegate::button_rect(const QRect& item_rect, int i) const {
    const Geometry& g = geometry(palette_());
    int top = item_rect.top() + PADDING + layout_.title_gap + 10;
    if (layout_.wrap_text) {
        // Cards of different heights: the buttons sit at the bottom of the text column.
        const int rows = button_rows();
        const int text_height = item_rect.height() - CARD_SPACING - 2 * PADDING;
        // Counts back from the end of the text column. For a column of 200, two rows and buttons
        // 28 high, the first row starts at 200 - 76 + 10 = 134 and the second at 172, so it ends
        // exactly at 200.
        top = item_rect.top() + PADDING + text_height - rows * (10 + g.button_height) + 10;
    } else {
        // Adds the same fixed heights that text_blocks() returns for unwrapped text.
        top += g.title_height + layout_.detail_lines * g.line_spacing;
    }
    const int left = text_left(item_rect);
    if (!layout_.stretch_buttons) {
        int x = left;
        // Unstretched buttons keep their own widths, so the left edge is the sum of those before
        // it.
        for (int k = 0; k < i; ++k)
            x += g.button_widths[k] + BUTTON_SPACING;
        return {x, top, g.button_widths[i], g.button_height};
    }
    const int per_row = std::max(1, layout_.buttons_per_row);
    const int right = item_rect.right() - PADDING;
    // Reserves at least 20 pixels per button, so a narrow item does not lead to negative widths.
    const int column = std::max(per_row * 20, right - left + 1);
    const int width = (column - (per_row - 1) * BUTTON_SPACING) / per_row;
    // Fills row by row: button 3 at 2 per row is in row 1, column 1.
    const int row = i / per_row;
    const int col = i % per_row;
    return {left + col * (width + BUTTON_SPACING), top + row * (g.button_height + 10), width,
            g.button_height};
}

bool CardDelegate::button_enabled(const QModelIndex& index, int i) const {
    const CardButtonSpec& spec = buttons_[i];
    // The two flags are tested separately, so a button may carry either or both, and one with
    // neither is always enabled.
    if (spec.disabled_when_missing && index.data(HistoryListModel::MissingRole).toBool())
        return false;
    if (spec.disabled_when_no_path) {
        const auto* model = qobject_cast<const HistoryListModel*>(index.model());
        if (model && index.isValid() && model->record(index.row()).filepath.isEmpty())
            return false;
    }
    return true;
}

// Disabled buttons are found too, so the press and release handlers check button_enabled()
// themselves. A point between buttons gives -1.
int CardDelegate::button_at(const QRect& item_rect, const QPoint& pos) const {
    for (int i = 0; i < buttons_.size(); ++i) {
        if (button_rect(item_rect, i).contains(pos))
            return i;
    }
    return -1;
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    if (!model)
        return;
    const DownloadRecord& record = model->record(index.row());
    const bool missing = model->missing(index.row());
    const CardPalette palette = palette_();
    // Comes after the early return, so each save has its restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The bottom CARD_SPACING pixels of the item stay unpainted and form the gap to the next card.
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
        // Static, so the font and its metrics are built for the first missing file and reused by
        // later paints.
        static const QFont badge_font = [] {
            QFont font(QStringLiteral("Bahnschrift SemiBold"), 10);
            font.setWeight(QFont::DemiBold);
            return font;
        }();
        static const QFontMetrics badge_metrics(badge_font);
        const int bw = badge_metrics.horizontalAdvance(STATUS_FILE_LOST) + 20;
        const int bh = badge_metrics.height() + 4;
        // Right-aligned and centred on the first title line: a line of 24 and a badge of 18 put it
        // 3 pixels down.
        const QRect badge(text_right - bw, card.top() + PADDING + (g.title_height - bh) / 2, bw, bh);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.panel);
        painter->drawRect(badge);
        painter->setFont(badge_font);
        painter->setPen(QColor(0xB4, 0x23, 0x18));
        painter->drawText(badge, Qt::AlignCenter, STATUS_FILE_LOST);
        // The title gives way to the badge, ending 12 pixels before it.
        title_right = badge.left() - 12;
    }
    painter->setFont(palette.title_font);
    painter->setPen(palette.title);
    const QRect title_rect(text_left, card.top() + PADDING,
                           std::max(0, std::min(title_right - text_left, layout_.title_wrap)), blocks.title);
    const QString title = title_of(record);
    if (layout_.wrap_text)
        painter->drawText(title_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                          title);
    else
        painter->drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          title_metrics.elidedText(title, Qt::ElideRight, title_rect.width()));

    // Details.
    painter->setFont(palette.muted_font);
    painter->setPen(palette.muted);
    const QFontMetrics muted(palette.muted_font);
    // QRect::bottom() is the last row inside the rectangle, hence the added 1.
    int line_top = title_rect.bottom() + 1 + layout_.title_gap;
    const int details_width = std::max(0, std::min(text_right - text_left, layout_.details_wrap));
    const QStringList lines = details_of(record, missing);
    for (int i = 0; i < lines.size(); ++i) {
        // A details function may return more lines than have a measured height; the extra ones
        // take one line spacing.
        const int height = blocks.details.value(i, g.line_spacing);
        const QRect line_rect(text_left, line_top, details_width, height);
        if (layout_.wrap_text)
            painter->drawText(line_rect, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextWrapAnywhere, lines[i]);
        else
            painter->drawText(line_rect, Qt::AlignLeft,
                              muted.elidedText(lines[i], Qt::ElideRight, details_width));
        line_top += height;
    }

    // Buttons.
    painter->setFont(palette.button_font);
    for (int i = 0; i < buttons_.size(); ++i) {
        // Uses option.rect and not the smaller card, as editorEvent does, so the drawn button and
        // its clickable area coincide.
        const QRect rect = button_rect(option.rect, i);
        const bool enabled = button_enabled(index, i);
        // Hover and press are masked by enabled, so a button that becomes disabled under the
        // pointer is drawn as disabled.
        const bool hovered = enabled && button_hovered(index, i);
        const bool pressed = enabled && pressed_index_ == index && pressed_button_ == i;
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
        // The half-pixel inset puts the one-pixel border on whole pixels, which keeps it sharp
        // under antialiasing.
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The dotted ring needs a focused card as well, since focused_button_ is one value for the
        // whole list.
        if (current && focused_button_ == i) {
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
        if (hovered_index_ != index || hovered_button_ != button) {
            hover(index, button);
        }
        // Not consumed, so the view goes on with its own handling of the move.
        return false;
    }
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so without this case the second of two
    // quick clicks would be lost.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const int button = button_at(option.rect, mouse->position().toPoint());
        if (button < 0 || !button_enabled(index, button))
            return false;
        // The press is stored by index and button for the release to compare with, and the clicked
        // button also becomes the focused one.
        pressed_index_ = index;
        pressed_button_ = button;
        focused_button_ = button;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = button_at(option.rect, mouse->position().toPoint());
        // Moving off the button before letting go cancels the click. Enabled is tested again
        // because the entry's state can change between press and release.
        const bool fire = pressed_index_ == index && pressed_button_ == button && button >= 0 &&
                          button_enabled(index, button);
        // The decision is made before this call, and the signal follows it, so slots run after the
        // press has been dealt with.
        clear_pressed();
        if (fire)
            emit button_activated(index.row(), buttons_[button].id);
        return fire;
    }
    default:
        return false;
    }
}

} // namespace vexlo
