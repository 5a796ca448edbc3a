#include "vexlo/ui/theme/themed_widgets.h"

#include "vexlo/ui/theme/vexlo_style.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOption>
#include <QVBoxLayout>

#include <climits>

namespace vexlo {

namespace {

// Stands for "no limit" when measuring text; a quarter of INT_MAX leaves room for sums of
// coordinates without overflow.
constexpr int BIG = INT_MAX / 4;

// Padding of the button styles, horizontal and vertical.
QSize button_padding(StyleName style) {
    return style == StyleName::Accent ? QSize(14, 10) : QSize(12, 10);
}

} // namespace

// Panels and labels fill their whole rectangle, so a repaint of one of them (a pulse step) need
// not repaint what lies under it.
ThemedPanel::ThemedPanel(StyleName style, QWidget* parent) : QWidget(parent), style_(style) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    Theme::instance().style_widget(this, style);
}

void ThemedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::instance().background(style_));
}

ThemedLabel::ThemedLabel(StyleName style, const QString& text, int wrap_width, QWidget* parent)
    : QLabel(parent), style_(style), wrap_width_(wrap_width) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Markup in the text is shown letter for letter, which matches text_size() and paintEvent(),
    // as both treat it as plain text.
    setTextFormat(Qt::PlainText);
    Theme::instance().style_widget(this, style);
    setText(text);
    if (wrap_width_ > 0) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

// Measures the text in the label's font. With a width of 0 or less only the text's own line breaks
// count; otherwise words wrap at `width`, and the height grows with the lines.
QSize ThemedLabel::text_size(int width) const {
    const QFontMetrics metrics(font());
    if (width <= 0)
        return metrics.boundingRect(QRect(0, 0, BIG, BIG), Qt::AlignLeft | Qt::AlignTop, text()).size();
    return metrics
        .boundingRect(QRect(0, 0, width, BIG), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text())
        .size();
}

QSize ThemedLabel::sizeHint() const {
    const QSize size = text_size(wrap_width_);
    // At least one line high, so a label whose text is empty keeps its place in the layout.
    return QSize(size.width(), std::max(size.height(), QFontMetrics(font()).height()));
}

QSize ThemedLabel::minimumSizeHint() const {
    if (elided_) {
        const QFontMetrics metrics(font());
        // The ellipsis is the least an elided label can show, but a text narrower than that asks
        // only for its own width.
        return QSize(std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("\u2026"))),
                     metrics.height());
    }
    if (wrap_width_ <= 0)
        return sizeHint();
    // A wrap width of 300 lets the layout squeeze the label to 120 pixels, one of 80 only to 80.
    // The height is that of one line here; heightForWidth() gives the real one.
    const int narrowest = std::min(wrap_width_, 120);
    return QSize(narrowest, QFontMetrics(font()).height());
}

int ThemedLabel::heightForWidth(int width) const {
    // Must measure at the width paintEvent() breaks lines at: with a wrap width of 200, an offer
    // of 500 is measured at 200 and an offer of 150 at 150.
    return std::max(text_size(std::min(width, wrap_width_)).height(), QFontMetrics(font()).height());
}

void ThemedLabel::set_elided(bool elided) {
    // Wrapping wins over elision: asking for elision on a label with a wrap width leaves it off.
    elided_ = elided && wrap_width_ <= 0;
    // minimumSizeHint() depends on elided_, so the layout has to ask for it again.
    updateGeometry();
    refresh_elision();
}

QString ThemedLabel::shown_text() const {
    if (!elided_)
        return text();
    const int width = contentsRect().width();
    // Both paintEvent() and refresh_elision() come through here and share one cut. The width
    // starts at -1, so the first laid-out width does not match and the text is cut.
    if (cut_for_width_ != width || cut_for_text_ != text() || cut_for_font_ != font()) {
        cut_for_text_ = text();
        cut_for_width_ = width;
        cut_for_font_ = font();
        cut_text_ = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width);
    }
    return cut_text_;
}

void ThemedLabel::refresh_elision() {
    // A label that is neither elided nor captioned is left alone, so a tooltip or description set
    // from outside stays.
    if (!elided_ && !captioned_)
        return;
    const QString whole = text();
    const bool cut = elided_ && shown_text() != whole;
    // An elided label owns its tooltip: the whole text while it is cut, none while it fits.
    // Comparing first avoids a change event at each resize that alters nothing.
    if (elided_ && toolTip() != (cut ? whole : QString()))
        setToolTip(cut ? whole : QString());
    // Setting the description tells assistive technology of the change (DescriptionChanged).
    const QString note = cut || captioned_ ? whole : QString();
    if (accessibleDescription() != note)
        setAccessibleDescription(note);
    if (elided_)
        update();
}

void ThemedLabel::set_caption(const QString& caption) {
    const bool was_captioned = captioned_;
    captioned_ = !caption.isEmpty();
    setAccessibleName(caption);
    // With the caption gone and no elision, refresh_elision() returns at once, so the description
    // has to be cleared here. An elided label gets its description from that call instead.
    if (was_captioned && !captioned_ && !elided_)
        setAccessibleDescription(QString());
    refresh_elision();
}

// Use this rather than setText() for later changes: setText() alone does not bring the tooltip and
// description in line with the new text.
void ThemedLabel::set_text(const QString& text) {
    if (text == this->text())
        return;
    setText(text);
    updateGeometry();
    refresh_elision();
}

void ThemedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A new width can cut a text that used to fit, or make room for one that was cut.
    refresh_elision();
}

void ThemedLabel::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::instance();
    QPainter painter(this);
    // The whole rectangle has to be filled, because WA_OpaquePaintEvent keeps Qt from clearing it
    // first.
    painter.fillRect(rect(), theme.background(style_));
    painter.setPen(theme.foreground(style_));
    painter.setFont(font());
    QRect area = contentsRect();
    const QString shown = shown_text();
    if (wrap_width_ <= 0 && !shown.contains(QLatin1Char('\n'))) {
        // One line: its layout is kept between paints, as a pulsing title repaints several times a second.
        if (static_text_.text() != shown || static_font_ != font()) {
            static_text_.setText(shown);
            static_text_.setTextFormat(Qt::PlainText);
            static_font_ = font();
            // Lays the text out now for an untransformed painter; the painter must use this same
            // font for the layout to be reused.
            static_text_.prepare(QTransform(), static_font_);
        }
        // Static text is placed by its top left corner, not its baseline, so it sits where
        // AlignTop would put it.
        painter.drawStaticText(area.topLeft(), static_text_);
        return;
    }
    int flags = Qt::AlignLeft | Qt::AlignTop;
    if (wrap_width_ > 0) {
        area.setWidth(std::min(area.width(), wrap_width_));
        flags |= Qt::TextWordWrap;
    }
    painter.drawText(area, flags, shown);
}

ThemedButton::ThemedButton(StyleName style, const QString& text, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    Theme::instance().style_widget(this, style);
    // No accessible name of its own: the button's interface reads the caption, so a caption that
    // changes later (a toggle) is what a screen reader hears.
    setAttribute(Qt::WA_Hover);
}

QSize ThemedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize pad = button_padding(style_);
    // The padding counts on both sides: an Accent caption 60 pixels wide with a line height of 16
    // asks for 88 by 36.
    return QSize(metrics.horizontalAdvance(text()) + 2 * pad.width(), metrics.height() + 2 * pad.height());
}

QSize ThemedButton::minimumSizeHint() const {
    return sizeHint();
}

void ThemedButton::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::instance();
    const bool hovered = underMouse();
    QPainter painter(this);
    painter.fillRect(rect(), theme.background(style_, hovered, isEnabled()));
    const QColor ink = theme.foreground(style_, hovered, isEnabled());
    painter.setPen(ink);
    painter.setFont(font());
    const QString caption = text();
    // An ampersand marks the shortcut letter, which drawText() underlines; static text would show
    // the ampersand itself, so such captions skip the kept layout.
    if (caption.contains(QLatin1Char('&'))) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    } else {
        if (caption_.text() != caption || caption_font_ != font()) {
            caption_.setText(caption);
            caption_.setTextFormat(Qt::PlainText);
            caption_font_ = font();
            caption_.prepare(QTransform(), caption_font_);
        }
        // Centred as drawText centres one line: by the advance and the font's line height.
        const QFontMetrics metrics(caption_font_);
        const QSizeF size(caption_.size().width(), metrics.height());
        painter.drawStaticText(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                               caption_);
    }
    if (hasFocus()) {
        QColor ring = ink;
        ring.setAlpha(110);
        painter.setPen(QPen(ring, 1, Qt::DotLine));
        // drawRect() strokes one pixel beyond the rectangle's right and bottom edges, hence -4
        // against 3: on a button 100 wide the ring runs from column 3 to 96, three pixels from
        // either side.
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

// The colours depend on underMouse(), so entering has to ask for a repaint, and so does leaving.
void ThemedButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    update();
}

void ThemedButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}

namespace {

// Whether a paint request touches nothing but `part`.
bool only_inside(const QPaintEvent* event, const QRegion& part) {
    // Subtracting `part` leaves nothing when the request lies inside it. An empty request counts
    // as not inside, which sends it to the full paint.
    return !event->region().isEmpty() && (event->region() - part).isEmpty();
}

} // namespace

ThemedField::ThemedField(QWidget* parent) : QLineEdit(parent) {}

QRegion ThemedField::frame_ring() const {
    if (frame_ring_size_ != size()) {
        // The rectangle less its inside, in the field's own coordinates, so it depends on the size
        // alone: a field of 100 by 30 gives 3000 - 2744 = 256 pixels.
        frame_ring_ = QRegion(rect()) - QRegion(rect().adjusted(1, 1, -1, -1));
        frame_ring_size_ = size();
    }
    return frame_ring_;
}

void ThemedField::paintEvent(QPaintEvent* event) {
    if (style_of(this) == StyleName::Field && only_inside(event, frame_ring())) {
        // The frame is all there is in these pixels (the text is clipped well inside it).
        QPainter painter(this);
        // VexloStyle draws the frame with the same function in a full paint, so both paths give
        // the same pixels.
        fill_frame(&painter, rect(), Theme::instance().colors().derived_border);
        return;
    }
    QLineEdit::paintEvent(event);
}

ThemedCombo::ThemedCombo(QWidget* parent) : QComboBox(parent) {}

QRect ThemedCombo::arrow_rect() const {
    // The box depends on the size, the style, whether the list is editable and the layout
    // direction; a change of one of them asks the style again. The kept style pointer is only
    // compared, not followed.
    if (arrow_rect_size_ != size() || arrow_rect_style_ != style() || arrow_rect_editable_ != isEditable() ||
        arrow_rect_direction_ != layoutDirection()) {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        arrow_rect_ = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        arrow_rect_size_ = size();
        arrow_rect_style_ = style();
        arrow_rect_editable_ = isEditable();
        arrow_rect_direction_ = layoutDirection();
    }
    return arrow_rect_;
}

QRect ThemedCombo::arrow_area() const {
    return arrow_rect().intersected(rect().adjusted(1, 1, -1, -1));
}

void ThemedCombo::paintEvent(QPaintEvent* event) {
    if (style_of(this) == StyleName::Combo) {
        // Two rectangles are needed: the arrow is centred in the uncut box, as in a full paint,
        // while the filled area stays off the one-pixel frame.
        const QRect arrow = arrow_rect();
        const QRect area = arrow.intersected(rect().adjusted(1, 1, -1, -1));
        if (only_inside(event, area)) {
            // The arrow's box holds only the list's background and the arrow.
            QPainter painter(this);
            painter.setClipRegion(event->region());
            painter.fillRect(area, Theme::instance().background(StyleName::Combo));
            VexloStyle::draw_combo_arrow(&painter, arrow, isEnabled());
            return;
        }
    }
    QComboBox::paintEvent(event);
}

ThemedPanel* themed_window_shell(QWidget* window, const QColor& background, bool scrolls) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* shell = new ThemedPanel(StyleName::Shell);
    if (scrolls)
        outer->addWidget(scrolled_page(shell));
    else
        outer->addWidget(shell);
    return shell;
}

ScrolledPage::ScrolledPage(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("page_scroll"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // The page's size is set here (fit_page), not by the area: the area would give a page with
    // wrapped texts its preferred height, and it would scroll where its layout fits.
    setWidgetResizable(false);
    setWidget(page);
    page->installEventFilter(this);
    // A control that gets the focus is scrolled wholly into view (the area's own step shows only
    // a text pane's cursor line).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !widget() || !widget()->isAncestorOf(now))
            return;
        // The middle, and margins that reach both edges.
        const QPoint at = now->mapTo(widget(), QPoint(0, 0));
        const int half_width = now->width() / 2;
        const int half_height = now->height() / 2;
        ensureVisible(at.x() + half_width, at.y() + half_height, now->width() - half_width,
                      now->height() - half_height);
    });
}

void ScrolledPage::set_window_full_size(const QSize& full) {
    window_full_ = full;
    fit_page();
}

int ScrolledPage::least_height(int width) const {
    const QLayout* layout = widget()->layout();
    if (!layout)
        return widget()->minimumSizeHint().height();
    int least = layout->totalMinimumSize().height();
    if (layout->hasHeightForWidth())
        least = std::max(least, layout->totalMinimumHeightForWidth(width));
    if (window_full_.isValid()) {
        // The page's room at the window's full size: the window less what is around the area
        // (a menu bar), with no scroll bar.
        const QSize full = window_full_ - (window()->size() - size());
        int at_full = layout->totalMinimumSize().height();
        if (layout->hasHeightForWidth())
            at_full = std::max(at_full, layout->totalMinimumHeightForWidth(full.width()));
        least -= std::max(0, at_full - full.height());
    }
    return least;
}

QSize ScrolledPage::page_size() const {
    if (!widget())
        return QSize();
    const QSize room = viewport()->size();
    const QLayout* layout = widget()->layout();
    const int least_width = layout ? layout->totalMinimumSize().width() : widget()->minimumSizeHint().width();
    const int width = std::max(room.width(), least_width);
    return QSize(width, std::max(room.height(), least_height(width)));
}

void ScrolledPage::fit_page() {
    // Setting the page's size shows or hides a scroll bar, which resizes the room: once more.
    if (!widget() || fitting_)
        return;
    fitting_ = true;
    for (int round = 0; round < 3; ++round) {
        const QSize size = page_size();
        if (size == widget()->size())
            break;
        widget()->resize(size);
    }
    fitting_ = false;
}

void ScrolledPage::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit_page();
}

bool ScrolledPage::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    // The page's layout changed (a text, a shown or hidden row): its least size may have too.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &ScrolledPage::fit_page, Qt::QueuedConnection);
    return handled;
}

ScrolledPage* scrolled_page(QWidget* page) {
    return new ScrolledPage(page);
}

void fit_to_screen(QWidget* window, const QSize& wanted, const QSize& least) {
    // A pop-up opens on its owner's screen; what the window system puts around a window is known
    // once one is shown (a visible owner tells it), else a title bar and thin borders are assumed.
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        window->setMinimumSize(least);
        return;
    }
    QSize frame(16, 48);
    if (owner && owner->isVisible() && owner->frameGeometry().size() != owner->size())
        frame = owner->frameGeometry().size() - owner->size();
    const QRect area = screen->availableGeometry();
    const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    const QSize size = wanted.boundedTo(room);
    window->setMinimumSize(least.boundedTo(room));
    window->resize(size);
    if (size != wanted) {
        const QSize framed = size + frame;
        window->move(area.left() + std::max(0, (area.width() - framed.width()) / 2),
                     area.top() + std::max(0, (area.height() - framed.height()) / 2));
    }
}

QList<ThemedButton*> make_popup_buttons(const QList<PopupButton>& buttons, QWidget* context,
                                        const std::function<void(const std::function<void()>&)>& run) {
    QList<ThemedButton*> made;
    for (const PopupButton& spec : buttons) {
        auto* button = new ThemedButton(spec.style, spec.caption);
        button->setObjectName(QLatin1String(spec.name));
        button->setAccessibleName(spec.caption);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(true); // Enter presses the focused button
        // The lambda holds its own copies of `run` and the action, so `buttons` may go away after
        // this call. The connection ends when `context` is destroyed.
        QObject::connect(button, &QPushButton::clicked, context,
                         [run, action = spec.action] { run(action); });
        if (spec.slot)
            *spec.slot = button;
        made << button;
    }
    // The buttons have no parent yet; the caller's layout gives them one.
    return made;
}

} // namespace vexlo
