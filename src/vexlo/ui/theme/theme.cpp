/*
 * Keeps the colours of one profile at one pulse value and gives widgets their fonts, palettes and
 * repaints from them. A widget enters through style_widget or track_pulsing, which put it in the
 * lists that Theme::paint walks. A new profile recomputes the whole palette, refreshes tagged
 * widgets and updates their windows, while a pulse step reblends four colours and updates just the
 * parts that show them. Painting code asks background and foreground for colours, so these read
 * the palette as the last paint left it. The lists hold guarded pointers, but two hashes are keyed
 * by raw widget address and rely on the destroyed signal to drop entries.
 */
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QApplication>
#include <QHash>
#include <QProgressBar>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace vexlo {

namespace {

constexpr const char* STYLE_PROPERTY = "vexloStyle";

// Reads the two hex digits at `at`. The size test comes before text.at(), so a text that ends
// early throws invalid_argument instead of being indexed past its end. The sign test is needed
// because toInt accepts a sign: "+F" would otherwise pass as 15.
int hex_pair(const QString& text, int at) {
    bool ok = false;
    const int value = text.mid(at, 2).toInt(&ok, 16);
    if (!ok || text.mid(at, 2).size() != 2 || text.at(at) == QLatin1Char('+') ||
        text.at(at) == QLatin1Char('-'))
        throw std::invalid_argument("not a colour text: " + text.toStdString());
    return value;
}

// Parses with QColor, which yields an invalid colour for a text it can't read, where hex_to_rgb
// would throw.
QColor color(const ThemeColors& profile, const char* role) {
    return QColor(profile.value(QLatin1String(role)));
}

// The single source for both directions of the name mapping, so a new style needs a row here as
// well as its enum value. StyleName::None has no row on purpose of lookup: an unknown name maps to
// it by default.
const QHash<QString, StyleName>& style_table() {
    static const QHash<QString, StyleName> table = {
        {"Shell", StyleName::Shell},
        {"Sidebar", StyleName::Sidebar},
        {"Card", StyleName::Card},
        {"Footer", StyleName::Footer},
        {"SidebarTitle", StyleName::SidebarTitle},
        {"HeroTitle", StyleName::HeroTitle},
        {"HeroValue", StyleName::HeroValue},
        {"CardTitle", StyleName::CardTitle},
        {"Muted", StyleName::Muted},
        {"Status", StyleName::Status},
        {"Accent", StyleName::Accent},
        {"Ghost", StyleName::Ghost},
        {"Field", StyleName::Field},
        {"Combo", StyleName::Combo},
        {"Progress", StyleName::Progress},
        {"LogPane", StyleName::LogPane},
        {"ListArea", StyleName::ListArea},
        {"Window", StyleName::Window},
    };
    return table;
}

} // namespace

// Leading '#' characters are optional. "#FF8000" gives {255, 128, 0}; a text with fewer than six
// digits throws through hex_pair.
std::array<int, 3> hex_to_rgb(const QString& color_text) {
    QString text = color_text;
    while (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    return {hex_pair(text, 0), hex_pair(text, 2), hex_pair(text, 4)};
}

QString rgb_to_hex(int red, int green, int blue) {
    // Clamping first keeps each channel at exactly two digits, with zero as the fill: 10 becomes
    // "0A" and 300 becomes "FF".
    auto channel = [](int value) {
        return QStringLiteral("%1").arg(std::clamp(value, 0, 255), 2, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('#') + channel(red) + channel(green) + channel(blue);
}

QString blend_color(const QString& start, const QString& end, double weight) {
    weight = std::clamp(weight, 0.0, 1.0);
    const auto from = hex_to_rgb(start);
    const auto to = hex_to_rgb(end);
    std::array<int, 3> mixed{};
    for (int i = 0; i < 3; ++i) {
        // With from 0, to 5 and weight 0.5 the value is 2.5, which rounds to 2; 3.5 would round to
        // 4.
        const double value = from[i] + (to[i] - from[i]) * weight;
        mixed[i] = static_cast<int>(std::nearbyint(value)); // default rounding: halves to even
    }
    return rgb_to_hex(mixed[0], mixed[1], mixed[2]);
}

// The weights must stay equal to those in apply_pulse, which produces the same four colours in the
// same order. For a pulse from 0 to 1 the accent moves from 35% to 70% of the way towards
// accent_2.
std::array<QString, 4> ThemePalette::derived(const ThemeColors& p, double pulse) {
    const QString accent_2 = p.value("accent_2");
    return {
        blend_color(p.value("accent"), accent_2, 0.35 + 0.35 * pulse),
        blend_color(p.value("panel_alt"), accent_2, 0.08 + 0.22 * pulse),
        blend_color(p.value("border"), accent_2, 0.08 + 0.15 * pulse),
        blend_color(p.value("text"), accent_2, 0.22 + 0.18 * pulse),
    };
}

ThemePalette ThemePalette::compute(const ThemeColors& p, double pulse) {
    ThemePalette out;
    out.bg = color(p, "bg");
    out.panel = color(p, "panel");
    out.panel_alt = color(p, "panel_alt");
    out.text = color(p, "text");
    out.muted = color(p, "muted");
    out.accent = color(p, "accent");
    out.accent_2 = color(p, "accent_2");
    out.border = color(p, "border");
    // Has to come last, because apply_pulse blends from the profile colours assigned above.
    out.apply_pulse(pulse);
    return out;
}

namespace {

// blend_color on parsed colours: the same channels, without the texts between (a pulse step
// blends four colours).
QColor blend_rgb(const QColor& start, const QColor& end, double weight) {
    weight = std::clamp(weight, 0.0, 1.0);
    const auto mix = [weight](int from, int to) {
        return std::clamp(static_cast<int>(std::nearbyint(from + (to - from) * weight)), 0, 255);
    };
    return QColor(mix(start.red(), end.red()), mix(start.green(), end.green()),
                  mix(start.blue(), end.blue()));
}

} // namespace

// Each blend starts from the unchanging profile colours and not from the previous derived ones, so
// repeated steps don't accumulate rounding or drift towards accent_2.
void ThemePalette::apply_pulse(double pulse) {
    derived_accent = blend_rgb(accent, accent_2, 0.35 + 0.35 * pulse);
    accent_soft = blend_rgb(panel_alt, accent_2, 0.08 + 0.22 * pulse);
    derived_border = blend_rgb(border, accent_2, 0.08 + 0.15 * pulse);
    title_color = blend_rgb(text, accent_2, 0.22 + 0.18 * pulse);
}

StyleName style_from_name(const QString& name) {
    return style_table().value(name, StyleName::None);
}

QString style_to_name(StyleName style) {
    // Reverse lookup by searching the values. None isn't in the table, so it gives an empty name,
    // which style_from_name turns back into None.
    return style_table().key(style);
}

namespace {

// The styles Theme::style_widget gave, so that the paint path need not look the property up by name.
QHash<const QWidget*, StyleName>& known_styles() {
    static QHash<const QWidget*, StyleName> styles;
    return styles;
}

} // namespace

StyleName style_of(const QWidget* widget) {
    if (!widget)
        return StyleName::None;
    // The hash answers for widgets that went through style_widget; the property is the fallback
    // for one that carries the tag without having been registered. A null widget or a missing
    // property means None.
    if (const auto known = known_styles().constFind(widget); known != known_styles().cend())
        return *known;
    const QVariant value = widget->property(STYLE_PROPERTY);
    return value.isValid() ? style_from_name(value.toString()) : StyleName::None;
}

Theme& Theme::instance() {
    static Theme* theme = new Theme; // lives as long as the process; windows come and go
    return *theme;
}

Theme::Theme() {
    profile_ = profile_or_fallback(FALLBACK_PROFILE);
    // The palette is ready for pulse 0 before any paint call, while pulse_ itself still holds -1.
    // A first paint at pulse 0 therefore differs from the stored state and isn't skipped, even
    // with the fallback profile.
    palette_ = ThemePalette::compute(profile_, 0);
}

// Decides whether style_widget enters a widget in pulsing_. It has to agree with the colours a
// style is painted in: a style left out here gets no repaint on a pulse step through its tag.
bool Theme::pulses(StyleName style) {
    switch (style) {
    case StyleName::Footer:
    case StyleName::SidebarTitle:
    case StyleName::HeroTitle:
    case StyleName::CardTitle:
    case StyleName::Status:
    case StyleName::Accent:
    case StyleName::Ghost:
    case StyleName::Field:
    case StyleName::Combo:
    case StyleName::Progress:
    case StyleName::LogPane:
        return true;
    default:
        return false;
    }
}

QFont Theme::font_for(StyleName style) const {
    QFont font = QApplication::font();
    int points = 0;
    switch (style) {
    case StyleName::SidebarTitle:
    case StyleName::HeroTitle:
        points = 22;
        break;
    case StyleName::HeroValue:
        points = 13;
        break;
    case StyleName::CardTitle:
        points = 12;
        break;
    case StyleName::Status:
        points = 10;
        break;
    default:
        // Styles without a size of their own keep the application font, which style_widget detects
        // by comparison and then sets no font on the widget.
        return font;
    }
    // Requested by name; a system without it falls back to its default family.
    font.setFamilies({QStringLiteral("Bahnschrift SemiBold"), QStringLiteral("Bahnschrift")});
    font.setWeight(QFont::DemiBold);
    font.setPointSize(points);
    return font;
}

QColor Theme::background(StyleName style, bool hovered, bool enabled) const {
    const ThemePalette& c = palette_;
    switch (style) {
    case StyleName::Shell:
    case StyleName::ListArea:
    case StyleName::Window:
        return c.bg;
    case StyleName::Sidebar:
    case StyleName::SidebarTitle:
    case StyleName::Field:
    case StyleName::Combo:
    case StyleName::Progress:
    case StyleName::LogPane:
        return c.panel_alt;
    case StyleName::Footer:
    case StyleName::Status:
        return c.accent_soft;
    case StyleName::Accent:
        // Disabled wins over hovered, so a disabled button under the mouse stays in the border
        // colour. Only the enabled, unhovered state pulses.
        return !enabled ? c.border : hovered ? c.accent_2 : c.derived_accent;
    case StyleName::Ghost:
        return enabled && hovered ? c.accent_soft : c.panel_alt;
    default:
        return c.panel;
    }
}

QColor Theme::foreground(StyleName style, bool hovered, bool enabled) const {
    const ThemePalette& c = palette_;
    switch (style) {
    case StyleName::SidebarTitle:
    case StyleName::CardTitle:
        return c.title_color;
    case StyleName::HeroTitle:
        return c.derived_accent;
    case StyleName::Muted:
        return c.muted;
    case StyleName::Accent:
        return !enabled ? c.muted : hovered ? c.text : QColor(0xFF, 0xFF, 0xFF);
    case StyleName::Ghost:
    case StyleName::Combo:
        return enabled ? c.text : c.muted;
    default:
        return c.text;
    }
}

// Starts from the widget's present palette, so roles not named here keep their values. Styles
// other than the five handled return before setPalette and are left untouched.
void Theme::refresh_palette(QWidget* widget, StyleName style) const {
    const ThemePalette& c = palette_;
    QPalette pal = widget->palette();
    switch (style) {
    case StyleName::Field:
    case StyleName::Combo:
    case StyleName::LogPane:
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            pal.setColor(role, c.panel_alt);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            pal.setColor(role, c.text);
        pal.setColor(QPalette::Disabled, QPalette::Text, c.muted);
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
        pal.setColor(QPalette::PlaceholderText, c.muted);
        pal.setColor(QPalette::Highlight, c.accent);
        pal.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        break;
    case StyleName::ListArea:
    case StyleName::Window:
        // Also the colours stock children without a style of their own inherit (menu bar, scroll bars).
        pal.setColor(QPalette::Window, c.bg);
        pal.setColor(QPalette::Base, c.bg);
        pal.setColor(QPalette::WindowText, c.text);
        pal.setColor(QPalette::Text, c.text);
        pal.setColor(QPalette::Button, c.panel_alt);
        pal.setColor(QPalette::ButtonText, c.text);
        // accent_soft follows the pulse, but palettes are refreshed only on styling and on a
        // profile change, so the highlight keeps the shade it had at that moment.
        pal.setColor(QPalette::Highlight, c.accent_soft);
        pal.setColor(QPalette::HighlightedText, c.text);
        break;
    default:
        return;
    }
    widget->setPalette(pal);
}

void Theme::style_widget(QWidget* widget, StyleName style) {
    widget->setProperty(STYLE_PROPERTY, style_to_name(style));
    // Connected only the first time, so restyling a widget adds no second handler. The entry must
    // go with the widget, since a later widget at the same address would otherwise inherit its
    // style.
    if (!known_styles().contains(widget))
        connect(widget, &QObject::destroyed, this, [widget] { known_styles().remove(widget); });
    known_styles().insert(widget, style);
    if (font_for(style) != QApplication::font())
        widget->setFont(font_for(style));
    refresh_palette(widget, style);
    styled_.append(widget);
    if (pulses(style))
        pulsing_.append(widget);
}

void Theme::track_pulsing(QWidget* widget, std::function<QRegion()> region) {
    pulsing_.append(widget);
    // Without a region function the widget falls through to pulsing_part in paint, and is
    // repainted whole if its style has no smaller part.
    if (region)
        pulsing_regions_.insert(widget, std::move(region));
    // The hash key is a plain address that prune doesn't cover, so the region function is removed
    // here when the widget is destroyed.
    connect(widget, &QObject::destroyed, this, [this, widget] { pulsing_regions_.remove(widget); });
}

// Drops entries whose widget has been deleted. paint runs this before its loops, which dereference
// the pointers without a null check.
void Theme::prune() {
    styled_.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    pulsing_.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
}

namespace {

// Whether nothing of `widget` lies inside its ancestors' rectangles (scrolled away in a list or
// a scroll area). Cheaper than the visible region, which also subtracts overlapping siblings.
bool clipped_away(const QWidget* widget) {
    // `area` is carried upwards, each pass moving it into the parent's coordinates and cutting it
    // to the parent's rectangle. A row 20 pixels high at y = -30 covers -30 to -11 in its parent,
    // so nothing remains and it counts as clipped.
    QRect area = widget->rect();
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        area = area.translated(w->pos()).intersected(w->parentWidget()->rect());
        if (area.isEmpty())
            return true;
    }
    return area.isEmpty();
}

} // namespace

// The part of a stock widget that shows a pulsing colour, when it is less than the whole widget:
// a field's and the log's one-pixel frame, a list's arrow, the filled part of the progress bar.
std::optional<QRegion> Theme::pulsing_part(QWidget* widget, StyleName style) {
    // Two results must be kept apart: nullopt means the whole widget needs repainting, while an
    // empty region means nothing does.
    const QRect whole = widget->rect();
    switch (style) {
    case StyleName::Field:
        if (auto* field = qobject_cast<ThemedField*>(widget))
            return field->frame_ring();
        return std::nullopt;
    case StyleName::LogPane:
        return QRegion(whole) - QRegion(whole.adjusted(1, 1, -1, -1));
    case StyleName::Combo:
        if (auto* combo = qobject_cast<ThemedCombo*>(widget))
            return QRegion(combo->arrow_area());
        return std::nullopt;
    case StyleName::Progress: {
        auto* bar = qobject_cast<QProgressBar*>(widget);
        // A range without extent has no share to compute, so the whole bar is repainted; this also
        // keeps the division below from dividing by zero.
        if (!bar || bar->maximum() <= bar->minimum())
            return std::nullopt;
        const double share = double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
        QRect chunk = whole;
        // A bar 200 pixels wide at value 30 of 0 to 100 gives a 60 pixel chunk from the left. The
        // clamp covers a value below the minimum, as after QProgressBar::reset(), which gives an
        // empty region.
        chunk.setWidth(int(whole.width() * std::clamp(share, 0.0, 1.0)));
        return chunk.isEmpty() ? QRegion() : QRegion(chunk);
    }
    default:
        return std::nullopt;
    }
}

void Theme::paint(const ThemeColors& profile, double pulse) {
    // Compared before profile_ is overwritten below, as the rest of the method branches on it.
    const bool new_profile = profile != profile_;
    if (!new_profile && pulse == pulse_)
        return;
    profile_ = profile;
    pulse_ = pulse;
    if (new_profile)
        palette_ = ThemePalette::compute(profile_, pulse_);
    else
        palette_.apply_pulse(pulse_);
    prune();
    last_repaint_count_ = 0;
    if (new_profile) {
        // A set, so that a window with many styled widgets is updated and counted once. Updating
        // the window covers its child widgets too.
        QSet<QWidget*> windows;
        for (const QPointer<QWidget>& widget : std::as_const(styled_)) {
            refresh_palette(widget, style_of(widget));
            windows.insert(widget->window());
        }
        for (QWidget* window : std::as_const(windows)) {
            window->update();
            ++last_repaint_count_;
        }
        // Emitted after the palette and the widgets are up to date, so receivers read the new
        // colours. The pulse loop is skipped because the windows were already asked to repaint in
        // full.
        emit profile_changed();
        return;
    }
    // A pulse step: only what shows a pulsing colour, is on screen and not scrolled away.
    for (const QPointer<QWidget>& widget : std::as_const(pulsing_)) {
        // isVisible() stays true for a minimized window, hence the separate test.
        if (!widget->isVisible() || widget->window()->isMinimized())
            continue;
        // background() gives Ghost a pulsing colour only while hovered, so the others would be
        // repainted unchanged.
        if (style_of(widget) == StyleName::Ghost && !widget->underMouse())
            continue;
        if (clipped_away(widget))
            continue;
        // A region given to track_pulsing takes precedence over the part derived from the style.
        // It is evaluated anew at each step, so it can follow scrolling or changed content.
        if (const auto region = pulsing_regions_.constFind(widget.data());
            region != pulsing_regions_.cend()) {
            const QRegion part = (*region)();
            if (part.isEmpty())
                continue;
            widget->update(part);
        } else if (const std::optional<QRegion> part = pulsing_part(widget, style_of(widget))) {
            if (part->isEmpty())
                continue;
            widget->update(*part);
        } else {
            widget->update();
        }
        // Reached only when an update was requested; the skipped widgets and empty regions above
        // don't count.
        ++last_repaint_count_;
    }
}

} // namespace vexlo
