/*
 * Draws the themed parts of stock widgets and passes the rest on to Fusion. After install() Qt
 * calls the draw methods for the application's widgets; these look up the widget's tag with
 * style_of() and handle the element only if both match. Colours are read from the shared Theme at
 * each call, so a repaint shows its present state. fill_frame() and draw_combo_arrow() also serve
 * the partial repaints of ThemedField and ThemedCombo, so a change to them shows in both paths.
 */
#include "vexlo/ui/theme/vexlo_style.h"

#include "vexlo/ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QProgressBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace vexlo {

void fill_frame(QPainter* painter, const QRect& rect, const QColor& color) {
    // Without this a rectangle of zero width and height 5 would still get its two vertical lines,
    // each one pixel wide.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), color);
    // bottom() is the last row inside the rectangle (top 0 and height 10 give 9), so the line does
    // not spill over; right() works the same way.
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), color);
    painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), color);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), color);
}

void VexloStyle::draw_combo_arrow(QPainter* painter, const QRect& arrow, bool enabled) {
    const Theme& theme = Theme::instance();
    // The floating-point centre keeps half pixels: a box 15 wide starting at 0 has its centre at
    // 7.5, where QRect would round to 7.
    const QPointF centre = QRectF(arrow).center();
    const QPointF points[3] = {centre + QPointF(-4.5, -2), centre + QPointF(4.5, -2), centre + QPointF(0, 3)};
    // The painter is the caller's, so its hint, pen and brush are put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(enabled ? theme.colors().derived_accent : theme.colors().muted);
    painter->drawPolygon(points, 3);
    painter->restore();
}

// QProxyStyle takes ownership of the Fusion style it is given.
VexloStyle::VexloStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon VexloStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    const QColor colour = (widget ? widget->palette() : QApplication::palette()).color(QPalette::ButtonText);
    QIcon chevrons;
    // Two sizes, so that a high-density screen need not enlarge the small one. The stroke grows
    // with them: 1.6 and 3.2 pixels.
    for (const int size : {16, 32}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (icon == SP_ToolBarVerticalExtensionButton) { // pointing down
            // The turn maps (x, y) to (size - y, x), so at size 16 the right-hand tip (7.2, 8)
            // lands at (8, 7.2) and points down. Without the shift the drawing would fall left of
            // the picture.
            painter.translate(size, 0);
            painter.rotate(90);
        }
        const double s = size;
        for (const double left : {0.25 * s, 0.5 * s}) // two ">" side by side
            painter.drawPolyline(QPolygonF(
                {QPointF(left, 0.3 * s), QPointF(left + 0.2 * s, 0.5 * s), QPointF(left, 0.7 * s)}));
        painter.end();
        chevrons.addPixmap(picture);
    }
    return chevrons;
}

void VexloStyle::install() {
    // A second call finds the style in place and spares the widgets a change of style. The
    // application owns the new style.
    if (!qobject_cast<VexloStyle*>(QApplication::style()))
        QApplication::setStyle(new VexloStyle);
}

void VexloStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == PE_PanelLineEdit && style_of(widget) == StyleName::Field) {
        const Theme& theme = Theme::instance();
        painter->fillRect(option->rect, theme.background(StyleName::Field));
        fill_frame(painter, option->rect, theme.colors().derived_border);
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
        // An empty range, such as the 0 to 0 of a busy bar, shows the background only; this also
        // keeps the division below from dividing by zero.
        if (bar && bar->maximum > bar->minimum) {
            const double share = double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum);
            QRect chunk = option->rect;
            // A reset bar stands one below its minimum, so the share can be negative and is
            // clamped. At 45 of 0 to 100, a bar 200 wide is filled for 90 pixels.
            chunk.setWidth(int(chunk.width() * std::clamp(share, 0.0, 1.0)));
            painter->fillRect(chunk, theme.colors().derived_accent);
        }
        return;
    }
    if (element == CE_ComboBoxLabel && style == StyleName::Combo) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo)
            return;
        // The indent moves the left edge only, so the field also gets 4 pixels narrower and the
        // text is cut to what remains, clear of the arrow.
        const QRect field =
            subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget).adjusted(4, 0, 0, 0);
        painter->setPen(theme.foreground(StyleName::Combo, false, option->state & State_Enabled));
        painter->setFont(widget ? widget->font() : painter->font());
        const QString text =
            painter->fontMetrics().elidedText(combo->currentText, Qt::ElideRight, field.width());
        painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // The frame is the log pane's sign of keyboard focus: accent while focused, border colour
    // otherwise.
    if (element == CE_ShapedFrame && style == StyleName::LogPane) {
        fill_frame(painter, option->rect,
                   widget && widget->hasFocus() ? theme.colors().derived_accent
                                                : theme.colors().derived_border);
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
        // This frame uses `border`, not `derived_border`, and ThemedCombo leaves it out of its
        // pulse repaints.
        painter->setPen(theme.colors().border);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        draw_combo_arrow(painter, subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget), enabled);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace vexlo
