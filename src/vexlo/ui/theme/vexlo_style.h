#pragma once

#include <QProxyStyle>

namespace vexlo {

// A one-pixel frame along the inside edge of `rect` (four filled lines: quicker than stroking).
void fill_frame(QPainter* painter, const QRect& rect, const QColor& color);

// Fusion, except that the stock widgets tagged Field, Combo, Progress and LogPane take their
// frames, arrows and bars from the theme (drawn here, so no pixmap cache is involved).
class VexloStyle : public QProxyStyle {
    Q_OBJECT
public:
    VexloStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    // The tool bars' and menu bar's "more" chevrons are drawn here: Fusion reads them from picture
    // files, and reading one asks every image plug-in installed whether it knows the format.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;

    // Installs the style application-wide unless it is already in place.
    static void install();

    // The list's arrow, centred in `arrow`, in the theme's pulsing accent (muted when disabled).
    static void draw_combo_arrow(QPainter* painter, const QRect& arrow, bool enabled);
};

} // namespace vexlo
