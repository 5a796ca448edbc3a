#include "vexlo/ui/history_list.h"

#include "vexlo/core/file_status.h"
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

void HistoryListModel::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing) {
    beginResetModel();
    records_ = records;
    missing_ = missing;
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= records_.size())
        return {};
    const DownloadRecord& record = records_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QString text = card_title(record);
        if (missing(index.row()))
            text += QStringLiteral("\n") + STATUS_FILE_LOST;
        return text + QStringLiteral("\n") + card_detail_line_1(record) + QStringLiteral("\n") +
               card_detail_line_2(record);
    }
    case Qt::ToolTipRole: return record.title;
    case MissingRole: return missing(index.row());
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------

CardDelegate::CardDelegate(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                           std::function<QImage(const DownloadRecord&)> thumbnail, QObject* parent)
    : QStyledItemDelegate(parent), buttons_(std::move(buttons)), palette_(std::move(palette)),
      thumbnail_(std::move(thumbnail)) {}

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

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const Geometry& g = geometry(palette_());
    const int text_column = g.title_height + 6 + 2 * g.line_spacing + 10 + g.button_height;
    const int height = PADDING + std::max(THUMB_H, text_column) + PADDING + CARD_SPACING;
    return {std::max(option.rect.width(), 400), height};
}

QRect CardDelegate::button_rect(const QRect& item_rect, int i) const {
    const Geometry& g = geometry(palette_());
    const int top = item_rect.top() + PADDING + g.title_height + 6 + 2 * g.line_spacing + 10;
    int x = item_rect.left() + PADDING + THUMB_W + GAP;
    for (int k = 0; k < i; ++k)
        x += g.button_widths[k] + BUTTON_SPACING;
    return {x, top, g.button_widths[i], g.button_height};
}

bool CardDelegate::button_enabled(const QModelIndex& index, int i) const {
    return !(buttons_[i].disabled_when_missing && index.data(HistoryListModel::MissingRole).toBool());
}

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

    const QRect card = option.rect.adjusted(0, 0, -1, -CARD_SPACING - 1);
    const bool current = option.state & QStyle::State_HasFocus;
    painter->setPen(QPen(current ? palette.focus : palette.card_border, current ? 2 : 1));
    painter->setBrush(palette.card);
    painter->drawRoundedRect(card, 10, 10);

    // Thumbnail.
    const QRect thumb(card.left() + PADDING, card.top() + PADDING, THUMB_W, THUMB_H);
    if (thumbnail_) {
        const QImage image = thumbnail_(record);
        if (!image.isNull())
            painter->drawImage(thumb, image);
    }

    // Title row with the badge.
    const int text_left = thumb.right() + 1 + GAP;
    const int text_right = card.right() - PADDING;
    const Geometry& g = geometry(palette);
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
    const QRect title_rect(text_left, card.top() + PADDING, std::max(0, std::min(title_right - text_left, 880)),
                           g.title_height);
    painter->drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      title_metrics.elidedText(card_title(record), Qt::ElideRight, title_rect.width()));

    // Details.
    painter->setFont(palette.muted_font);
    painter->setPen(palette.muted);
    const QFontMetrics muted(palette.muted_font);
    const int details_top = title_rect.bottom() + 1 + 6;
    const int details_width = std::max(0, std::min(text_right - text_left, 880));
    painter->drawText(QRect(text_left, details_top, details_width, muted.lineSpacing()), Qt::AlignLeft,
                      muted.elidedText(card_detail_line_1(record), Qt::ElideRight, details_width));
    painter->drawText(QRect(text_left, details_top + muted.lineSpacing(), details_width, muted.lineSpacing()),
                      Qt::AlignLeft, muted.elidedText(card_detail_line_2(record), Qt::ElideRight, details_width));

    // Buttons.
    painter->setFont(palette.button_font);
    for (int i = 0; i < buttons_.size(); ++i) {
        const QRect rect = button_rect(option.rect, i);
        const bool enabled = button_enabled(index, i);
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
        if (hovered_index != index || hovered_button != button) {
            hovered_index = index;
            hovered_button = button;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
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
        const bool fire = pressed_index == index && pressed_button == button && button >= 0 &&
                          button_enabled(index, button);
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
    : QWidget(parent) {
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
    delegate_ = new CardDelegate(std::move(buttons), std::move(palette), std::move(thumbnail), this);
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(delegate_, &CardDelegate::button_activated, this, &HistoryList::button_activated);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { delegate_->focused_button = 0; });

    stack_->addWidget(empty_card_);
    stack_->addWidget(view_);
    stack_->setCurrentWidget(empty_card_);
}

void HistoryList::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing) {
    const int scroll = view_->verticalScrollBar()->value();
    const int current = view_->currentIndex().row();
    delegate_->hovered_index = QPersistentModelIndex();
    delegate_->pressed_index = QPersistentModelIndex();
    model_->set_entries(records, missing);
    if (records.isEmpty()) {
        stack_->setCurrentWidget(empty_card_);
        return;
    }
    stack_->setCurrentWidget(view_);
    if (current >= 0)
        view_->setCurrentIndex(model_->index(std::min<int>(current, records.size() - 1)));
    view_->verticalScrollBar()->setValue(scroll);
}

QRegion HistoryList::pulsing_region() const {
    QRegion region;
    if (!view_->isVisible())
        return region;
    const QRect area = view_->viewport()->rect();
    const QModelIndex current = view_->currentIndex();
    if (view_->hasFocus() && current.isValid())
        region += view_->visualRect(current).adjusted(-2, -2, 2, 2);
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
    return QWidget::eventFilter(watched, event);
}

} // namespace vexlo
