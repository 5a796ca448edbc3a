#pragma once

#include "vexlo/core/profile_themes.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QHash>
#include <QRegion>
#include <QStaticText>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QProxyStyle>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace vexlo {

// Colour texts "#RRGGBB" <-> channels.
std::array<int, 3> hex_to_rgb(const QString& color);
QString rgb_to_hex(int red, int green, int blue);
// Moves `start` towards `end` by `weight` (limited to 0..1), channels rounded half to even.
QString blend_color(const QString& start, const QString& end, double weight);

// Every colour the named styles use, for one profile at one pulse.
struct ThemePalette {
    QColor bg, panel, panel_alt, text, muted, accent, accent_2, border;
    // Pulsing colours.
    QColor derived_accent, accent_soft, derived_border, title_color;

    static ThemePalette compute(const ThemeColors& profile, double pulse);
    // The derived colours as texts, as the blend gives them.
    static std::array<QString, 4> derived(const ThemeColors& profile, double pulse);
};

// The named visual styles.
enum class StyleName {
    None,
    Shell,
    Sidebar,
    Card,
    Footer,
    SidebarTitle,
    HeroTitle,
    HeroValue,
    CardTitle,
    Muted,
    Status,
    Accent,
    Ghost,
    Field,
    Combo,
    Progress,
    LogPane,  // the multi-line log: colours plus a pulsing one-pixel frame
    ListArea, // background of a scrollable list area
    Window,   // a top-level window's background
};

StyleName style_from_name(const QString& name);
QString style_to_name(StyleName style);
// The style a widget carries (its "vexloStyle" property).
StyleName style_of(const QWidget* widget);

// The one theme every window reads when it paints: the current profile and pulse. Widgets tagged
// with a style register here; a pulse change repaints only the visible widgets that show a
// pulsing colour, a profile change refreshes the palettes of the few stock widgets that use one.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    const ThemePalette& colors() const { return palette_; }
    double pulse() const { return pulse_; }
    const ThemeColors& profile() const { return profile_; }

    // Sets profile and pulse; repaints what changed.
    void paint(const ThemeColors& profile, double pulse);

    // Tags `widget` with `style`, gives it the style's font and palette and keeps it up to date.
    void style_widget(QWidget* widget, StyleName style);

    QFont font_for(StyleName style) const;
    QColor background(StyleName style, bool hovered = false, bool enabled = true) const;
    QColor foreground(StyleName style, bool hovered = false, bool enabled = true) const;
    static bool pulses(StyleName style);
    // Repaints `widget` with every pulse change while it is visible, without restyling it (for
    // widgets that paint pulsing colours of their own, such as the card lists). With `region`,
    // only the part it returns is repainted (nothing when it is empty).
    void track_pulsing(QWidget* widget, std::function<QRegion()> region = {});

    // How many widgets the last pulse change asked to repaint (for the benchmark).
    int last_repaint_count() const { return last_repaint_count_; }

signals:
    void profile_changed();

private:
    Theme();
    void refresh_palette(QWidget* widget, StyleName style) const;
    static std::optional<QRegion> pulsing_part(QWidget* widget, StyleName style);
    void prune();

    ThemeColors profile_;
    ThemePalette palette_;
    double pulse_ = -1;
    QList<QPointer<QWidget>> styled_;
    QList<QPointer<QWidget>> pulsing_;
    QHash<const QWidget*, std::function<QRegion()>> pulsing_regions_;
    int last_repaint_count_ = 0;
};

// A panel filled with its style's background.
class ThemedPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThemedPanel(StyleName style, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleName style_;
};

// A text label in its style's colours. With a wrap width, lines break at that width or at the
// width the layout gives, whichever is smaller.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(StyleName style, const QString& text, int wrap_width = 0, QWidget* parent = nullptr);

    int wrap_width() const { return wrap_width_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_width_ > 0; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize text_size(int width) const;
    StyleName style_;
    int wrap_width_;
    QStaticText static_text_;
    QFont static_font_;
};

// A flat button in the Accent or Ghost style, painted from the theme.
class ThemedButton : public QPushButton {
    Q_OBJECT
public:
    ThemedButton(StyleName style, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    StyleName style_;
};

// A line entry in the Field style. A pulse step repaints only its one-pixel frame, which is drawn
// here without laying out the text again.
class ThemedField : public QLineEdit {
    Q_OBJECT
public:
    explicit ThemedField(QWidget* parent = nullptr);

    // The pixels a pulse step changes.
    QRegion frame_ring() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down list in the Combo style. A pulse step repaints only its arrow.
class ThemedCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ThemedCombo(QWidget* parent = nullptr);

    // The pixels a pulse step changes: the arrow's box inside the frame.
    QRect arrow_area() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect arrow_rect() const;
};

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

    // Installs the style application-wide unless it is already in place.
    static void install();

    // The list's arrow, centred in `arrow`, in the theme's pulsing accent (muted when disabled).
    static void draw_combo_arrow(QPainter* painter, const QRect& arrow, bool enabled);
};

} // namespace vexlo
