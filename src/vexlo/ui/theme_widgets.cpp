/*
 * Paints panels, labels and buttons from the shared Theme and gives the application a Fusion-based
 * style for tagged stock widgets. The widgets hand themselves to Theme::style_widget() when made
 * and then fetch background and foreground by their StyleName in each paintEvent(), so a repaint
 * is enough to show changed colours. Stock widgets take the other path: Qt calls VexloStyle, which
 * checks the element together with the tag from style_of() and falls back to Fusion when they do
 * not match. Sizes asked by layouts and the painting itself use the same font and wrap rules, and
 * these have to stay in step.
 */
#include "vexlo/ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <climits>

namespace vexlo {

namespace {

// Width and height of a practically unbounded measuring box, kept well under INT_MAX so that
// adding offsets to it cannot overflow.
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
    // Fixes the format so that text which looks like HTML is not taken for rich text; the
    // measuring and painting below know plain text only.
    setTextFormat(Qt::PlainText);
    Theme::instance().style_widget(this, style);
    setText(text);
    // Only a wrapping label trades width for height; others keep the size policy QLabel gives
    // them.
    if (wrap_width_ > 0) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

QSize ThemedLabel::text_size(int width) const {
    const QFontMetrics metrics(font());
    // No wrap width: lines end only where the text has a line break, and the longest one sets the
    // width.
    if (width <= 0)
        return metrics.boundingRect(QRect(0, 0, BIG, BIG), Qt::AlignLeft | Qt::AlignTop, text()).size();
    return metrics.boundingRect(QRect(0, 0, width, BIG), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text())
        .size();
}

QSize ThemedLabel::sizeHint() const {
    const QSize size = text_size(wrap_width_);
    // An empty text still reserves the height of one line, so filling it in later does not shift
    // the layout.
    return QSize(size.width(), std::max(size.height(), QFontMetrics(font()).height()));
}

QSize ThemedLabel::minimumSizeHint() const {
    if (wrap_width_ <= 0)
        return sizeHint();
    // The label may shrink below its wrap width, but not under 120 pixels unless the wrap width
    // itself is smaller: 400 gives 120, 90 gives 90.
    const int narrowest = std::min(wrap_width_, 120);
    return QSize(narrowest, QFontMetrics(font()).height());
}

int ThemedLabel::heightForWidth(int width) const {
    // The wrap width caps the width offered, as in paintEvent(). Measured at the full offer, a
    // label with a wrap width of 250 in a space of 600 could get too few lines and lose its last
    // ones.
    return std::max(text_size(std::min(width, wrap_width_)).height(), QFontMetrics(font()).height());
}

void ThemedLabel::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::instance();
    QPainter painter(this);
    // Qt does not erase the background of an opaque widget, so pixels left out here would keep old
    // content.
    painter.fillRect(rect(), theme.background(style_));
    painter.setPen(theme.foreground(style_));
    painter.setFont(font());
    QRect area = contentsRect();
    int flags = Qt::AlignLeft | Qt::AlignTop;
    if (wrap_width_ > 0) {
        // A label wider than its wrap width leaves the rest of its area empty on the right.
        area.setWidth(std::min(area.width(), wrap_width_));
        flags |= Qt::TextWordWrap;
    }
    painter.drawText(area, flags, text());
}

ThemedButton::ThemedButton(StyleName style, const QString& text, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    Theme::instance().style_widget(this, style);
    setAccessibleName(text);
    setAttribute(Qt::WA_Hover);
}

QSize ThemedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize pad = button_padding(style_);
    // Padding is added on either side: a Ghost caption 50 pixels wide with a line height of 18
    // asks for 74 by 38.
    return QSize(metrics.horizontalAdvance(text()) + 2 * pad.width(), metrics.height() + 2 * pad.height());
}

QSize ThemedButton::minimumSizeHint() const {
    // The layout may not squeeze a button below its caption and padding.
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
    // With this flag an ampersand underlines the letter after it instead of being drawn.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        // The focus ring is the caption's colour made partly transparent, so it follows the hover
        // and disabled states.
        QColor ring = ink;
        ring.setAlpha(110);
        painter.setPen(QPen(ring, 1, Qt::DotLine));
        // The pen adds a pixel at the right and bottom, so 3 and -4 leave an even gap: in a height
        // of 40 the ring covers rows 3 to 36, with three rows free above and below.
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

// Hover colours are chosen at paint time from underMouse(), so crossing the edge in either
// direction must trigger a paint.
void ThemedButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    update();
}

void ThemedButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}

// The proxy owns the Fusion style and asks it for whatever is not drawn here.
VexloStyle::VexloStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void VexloStyle::install() {
    // Makes repeated calls harmless: the style is replaced only if the present one is not a
    // VexloStyle.
    if (!qobject_cast<VexloStyle*>(QApplication::style()))
        QApplication::setStyle(new VexloStyle);
}

void VexloStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == PE_PanelLineEdit && style_of(widget) == StyleName::Field) {
        const Theme& theme = Theme::instance();
        painter->fillRect(option->rect, theme.background(StyleName::Field));
        painter->setPen(theme.colors().derived_border);
        // drawRect() with a one-pixel pen covers one column and row more than the rectangle's
        // size; taking one off keeps the frame inside the widget.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void VexloStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const StyleName style = style_of(widget);
    const Theme& theme = Theme::instance();
    if (element == CE_ProgressBar && style == StyleName::Progress) {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        painter->fillRect(option->rect, theme.background(StyleName::Progress));
        // A bar without a real range has no share to show and would divide by zero, so it keeps
        // the plain background.
        if (bar && bar->maximum > bar->minimum) {
            const double share = double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum);
            QRect chunk = option->rect;
            // Clamping holds the filled part within the bar when the value lies outside its range;
            // fractions of a pixel are dropped, so a third of 100 fills 33.
            chunk.setWidth(int(chunk.width() * std::clamp(share, 0.0, 1.0)));
            painter->fillRect(chunk, theme.colors().derived_accent);
        }
        return;
    }
    // The list's text comes in a call of its own, after drawComplexControl() has painted the
    // background, frame and arrow, so only the text is drawn here.
    if (element == CE_ComboBoxLabel && style == StyleName::Combo) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo)
            return;
        // The left indent comes out of the field's width, and the elided text below is measured
        // against that narrower field.
        const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget).adjusted(4, 0, 0, 0);
        painter->setPen(theme.foreground(StyleName::Combo, false, option->state & State_Enabled));
        painter->setFont(widget ? widget->font() : painter->font());
        const QString text =
            painter->fontMetrics().elidedText(combo->currentText, Qt::ElideRight, field.width());
        painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // Keyboard focus in the log pane shows only by this frame's colour.
    if (element == CE_ShapedFrame && style == StyleName::LogPane) {
        painter->setPen(widget && widget->hasFocus() ? theme.colors().derived_accent
                                                     : theme.colors().derived_border);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void VexloStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (control == CC_ComboBox && style_of(widget) == StyleName::Combo) {
        const Theme& theme = Theme::instance();
        const bool enabled = option->state & State_Enabled;
        painter->fillRect(option->rect, theme.background(StyleName::Combo));
        painter->setPen(theme.colors().border);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        const QRect arrow = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
        // Taken in floating point so that a box of even or odd size centres the arrow exactly; the
        // triangle is 9 wide and 5 high and points down.
        const QPointF centre = QRectF(arrow).center();
        const QPointF points[3] = {centre + QPointF(-4.5, -2), centre + QPointF(4.5, -2), centre + QPointF(0, 3)};
        // Smoothing, pen and brush are changed for the triangle alone; restoring them leaves the
        // caller's painter as it was.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(enabled ? theme.colors().derived_accent : theme.colors().muted);
        painter->drawPolygon(points, 3);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace vexlo
