// The card list widget: the list view over the model, the empty-history card, keyboard moves
// between a card's buttons and the loading of the pictures on screen.
#include "vexlo/ui/card_list/history_list.h"

#include "vexlo/ui/card_list/card_accessibility.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegion>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

// The stack holds two pages, the empty card and the view, and starts on the empty card because the
// model has no rows yet. Child objects are parented to this widget or to one of its children, so
// Qt deletes them with it.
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
        QStringLiteral("Finished videos and audio files appear here with thumbnails and quick actions."),
        empty_card_);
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
    // With the view's own Tab handling off, a Tab that eventFilter does not take moves the
    // keyboard focus out of the list instead of on to the next card.
    view_->setTabKeyNavigation(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAutoFillBackground(false);
    model_ = new HistoryListModel(this);
    // Any change of the rows or their data may move or enable a pulsing button.
    const auto changed = [this] { ++models_revision_; };
    // Each of these signals raises the revision that pulsing_region() compares. A structural
    // signal left out here would let it return a region worked out for the old rows.
    connect(model_, &QAbstractItemModel::modelReset, this, changed);
    connect(model_, &QAbstractItemModel::dataChanged, this, changed);
    connect(model_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model_, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model_, &QAbstractItemModel::layoutChanged, this, changed);
    delegate_ = new CardDelegate(std::move(buttons), std::move(palette), this);
    delegate_->viewport_width = [view = view_] { return view->viewport()->width(); };
    // setModel() gives the view its selection model, so the currentChanged connection below must
    // come after it.
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // Keys arrive at the view, but mouse, resize and show events arrive at its viewport, so both
    // are filtered. The filter uses model_ and delegate_, which is why both are set before this
    // point.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(delegate_, &CardDelegate::button_activated, this, &HistoryList::button_activated);
    // A card that becomes current starts with its first button focused, whichever button was
    // focused on the card before.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { delegate_->focus_button(0); });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { load_visible_thumbnails(); });

    stack_->addWidget(empty_card_);
    stack_->addWidget(view_);
    stack_->setCurrentWidget(empty_card_);
}

void HistoryList::set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing,
                              const QList<quint64>& ids) {
    // Hover and press state refers to rows as they are now. After the model changes, the same row
    // number may show another entry, so both are dropped first.
    delegate_->clear_hover();
    delegate_->clear_pressed();
    model_->set_entries(records, missing, ids);
    if (records.isEmpty()) {
        stack_->setCurrentWidget(empty_card_);
        return;
    }
    stack_->setCurrentWidget(view_);
    load_visible_thumbnails();
}

void HistoryList::insert_entry(int row, const DownloadRecord& record, bool missing, quint64 id) {
    delegate_->clear_hover();
    delegate_->clear_pressed();
    model_->insert_entry(row, record, missing, id);
    stack_->setCurrentWidget(view_);
    load_visible_thumbnails();
}

void HistoryList::remove_entry(int row) {
    delegate_->clear_hover();
    delegate_->clear_pressed();
    model_->remove_entry(row);
    if (model_->rowCount() == 0)
        stack_->setCurrentWidget(empty_card_);
}

// The row keeps its place, so hover and press state can stay. When the picture has to be looked up
// again the model has cleared its final flag, and the loading pass picks the row up if it is on
// screen.
void HistoryList::replace_entry(int row, const DownloadRecord& record, bool missing) {
    model_->replace_entry(row, record, missing);
    load_visible_thumbnails();
}

void HistoryList::set_layout(const CardLayout& layout) {
    // A new layout can move buttons without any model signal, so the revision is raised by hand.
    ++models_revision_;
    delegate_->set_layout(layout);
    // Remembered heights were measured with the old texts. They have to go before doItemsLayout()
    // lays the cards out again.
    model_->forget_heights();
    model_->title_text = layout.title;
    model_->detail_texts = layout.details;
    // Cards of one height lay out in no time; wrapped texts need each card measured, and again
    // when the width changes.
    view_->setUniformItemSizes(!layout.wrap_text);
    view_->setResizeMode(layout.wrap_text ? QListView::Adjust : QListView::Fixed);
    view_->doItemsLayout();
}

// Setting the look-up loads nothing by itself; it is used from the next loading pass on. Pictures
// already marked final stay as they are.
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
    // The invalid index asks for the height of a card in general, not of one row. The floor of 1
    // keeps the division below from dividing by zero.
    const int card_height = std::max(1, delegate_->CardDelegate::sizeHint(option, QModelIndex()).height());
    // The 2 covers cards cut off at the edges. For example, a 600 pixel viewport with 140 pixel
    // cards gives 600 / 140 + 2 = 6, so with row 10 at the top rows 10 to 16 are loaded, or fewer
    // when the list ends sooner.
    const int visible = view_->viewport()->height() / card_height + 2;
    const int last = std::min(count - 1, first + visible);
    for (int row = first; row <= last; ++row) {
        // A placeholder (not final) or a null picture is tried again on every pass, so a picture
        // that turns up later replaces it.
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
        // The look-up is asked a second time because the full rule may just have brought the
        // entry's own picture into memory. If it is still not found, the image counts as a
        // placeholder and stays open to replacement. With no look-up there is no way to tell, so
        // the first result is taken as final.
        const bool final = !thumbnail_lookup_ || thumbnail_lookup_(record).has_value();
        model_->set_thumbnail(row, image, final);
    }
}

// Every member has to take part: one left out would let a change in it go unnoticed and the stored
// region be used again.
bool HistoryList::PulseKey::operator==(const PulseKey& other) const {
    return revision == other.revision && scroll == other.scroll && area == other.area &&
           focus == other.focus && current == other.current && hovered_row == other.hovered_row &&
           hovered_button == other.hovered_button;
}

QRegion HistoryList::pulsing_region() const {
    if (!view_->isVisible())
        return QRegion();
    // The same cards in the same places, with the same focus and hover, pulse in the same places:
    // the region is worked out again only when one of these changed.
    const PulseKey key{models_revision_,
                       QPoint(view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value()),
                       view_->viewport()->rect(),
                       view_->hasFocus(),
                       view_->currentIndex().row(),
                       delegate_->hovered_index().row(),
                       delegate_->hovered_button()};
    if (pulse_key_ && *pulse_key_ == key)
        return pulse_region_;
    pulse_region_ = compute_pulsing_region();
    pulse_key_ = key;
    return pulse_region_;
}

// Works in viewport coordinates. It adds the current card's frame while the view has focus, then
// walks the cards from the top of the screen down and adds the buttons that pulse.
QRegion HistoryList::compute_pulsing_region() const {
    QRegion region;
    const QRect area = view_->viewport()->rect();
    const QModelIndex current = view_->currentIndex();
    if (view_->hasFocus() && current.isValid())
        region += view_->visualRect(current).adjusted(-2, -2, 2, 2);
    // The first card on screen, found from the last step's: asking the view which item is at the
    // top is slow, and a pulse step asks several times a second. Stepping back covers a scroll up;
    // skipping cards above the top covers a scroll down.
    const int count = model_->rowCount();
    // Rows may have been removed since the last step, so the remembered row is brought back into
    // range. For an empty list the inner max makes the range 0 to 0; without it the upper bound
    // would be -1, below the lower one, which std::clamp does not allow.
    int first = std::clamp(pulse_first_row_, 0, std::max(0, count - 1));
    // Steps back until a card starts at or above the viewport's top. With 150 pixel cards and
    // remembered row 7 now at 300, row 6 is at 150 and row 5 at 0, so the walk starts at row 5.
    while (first > 0 && view_->visualRect(model_->index(first, 0)).top() > area.top())
        --first;
    pulse_first_row_ = first;
    for (int row = first; row < count; ++row) {
        const QModelIndex index = model_->index(row, 0);
        const QRect item = view_->visualRect(index);
        // Cards lie in row order from top to bottom, so the first one below the viewport ends the
        // walk.
        if (item.top() > area.bottom())
            break;
        if (item.bottom() < area.top()) {
            // Moves the remembered row past cards that have scrolled off the top, so the next step
            // starts close to the right place. It may reach the row count, which the clamp above
            // handles.
            pulse_first_row_ = row + 1;
            continue;
        }
        for (int i = 0; i < delegate_->buttons().size(); ++i) {
            // A disabled button never counts. An enabled accent button counts with or without the
            // mouse, a plain one only while hovered.
            const bool hovered = delegate_->button_hovered(index, i);
            if (delegate_->button_enabled(index, i) && (delegate_->buttons()[i].accent || hovered))
                region += delegate_->button_rect(item, i).adjusted(-1, -1, 1, 1);
        }
    }
    // The current card may be scrolled out of sight or partly cut off, so whatever lies outside
    // the viewport is dropped.
    return region & area;
}

void HistoryList::set_empty_texts(const QString& title, const QString& body) {
    empty_title_->setText(title);
    empty_body_->setText(body);
}

// Sends the same signal as a click passed on by the delegate, so listeners need not tell them
// apart. An unknown id or a disabled button sends nothing.
void HistoryList::press(int row, const QString& id) {
    const QModelIndex index = model_->index(row);
    for (int i = 0; i < delegate_->buttons().size(); ++i) {
        if (delegate_->buttons()[i].id == id && delegate_->button_enabled(index, i))
            emit button_activated(row, id);
    }
}

// Returning true consumes the event; returning false lets the view or viewport handle it as usual.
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
            // With four buttons, focus on 1 and button 2 disabled, Tab goes to 3. From 3 the loop
            // starts at 4 and ends at once, and Shift+Tab from 0 starts at -1, so in both cases
            // the key is passed on and focus leaves the list.
            for (int i = delegate_->focused_button() + step; i >= 0 && i < count; i += step) {
                if (delegate_->button_enabled(current, i)) {
                    delegate_->focus_button(i);
                    view_->viewport()->update(view_->visualRect(current));
                    return true;
                }
            }
            return false;
        }
        // The key is consumed even when the focused button is disabled, so the view's own handling
        // of Return and Space does not run for a card.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            const int i = delegate_->focused_button();
            if (i >= 0 && i < count && delegate_->button_enabled(current, i))
                emit button_activated(current.row(), delegate_->buttons()[i].id);
            return true;
        }
    }
    if (watched == view_->viewport() && event->type() == QEvent::Leave) {
        delegate_->clear_hover();
        view_->viewport()->update();
    }
    if (watched == view_->viewport() && event->type() == QEvent::MouseMove)
        view_->viewport()->update();
    // A taller viewport uncovers cards that no scroll signal reports, and a list filled while
    // hidden may get its real size only when shown.
    if (watched == view_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        load_visible_thumbnails();
    return QWidget::eventFilter(watched, event);
}

} // namespace vexlo
