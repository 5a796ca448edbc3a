#pragma once

#include "vexlo/core/profile_themes.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegion>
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
    // Sets the four colours that follow the pulse from the profile's colours above: the same
    // colours as `derived`, blended without texts.
    void apply_pulse(double pulse);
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

} // namespace vexlo
