/*
 * Supplies what the dashboard's card list takes from outside: the buttons on a card, and the
 * colours and fonts to paint it with. The first string of each button is the id that the main
 * window's click handler compares, so a renamed id has to change there too, or its button does
 * nothing. The palette is built anew from the shared theme on each call and keeps no state.
 */
#include "vexlo/ui/main_window/history_view.h"

#include "vexlo/ui/theme/theme.h"

namespace vexlo {

QList<CardButtonSpec> dashboard_card_buttons() {
    return {{QStringLiteral("play"), QStringLiteral("Play now"), true, true},
            {QStringLiteral("open_file"), QStringLiteral("Open file"), false, true},
            {QStringLiteral("open_folder"), QStringLiteral("Open folder"), false, false},
            {QStringLiteral("library"), QStringLiteral("Library"), false, false}};
}

CardPalette card_palette() {
    const Theme& theme = Theme::instance();
    const ThemePalette& c = theme.colors();
    CardPalette p;
    p.card = theme.background(StyleName::Card);
    p.card_border = c.border;
    p.title = theme.foreground(StyleName::HeroValue);
    p.muted = theme.foreground(StyleName::Muted);
    p.accent = theme.background(StyleName::Accent);
    p.accent_hover = theme.background(StyleName::Accent, true);
    p.accent_text = theme.foreground(StyleName::Accent);
    p.ghost = theme.background(StyleName::Ghost);
    p.ghost_hover = theme.background(StyleName::Ghost, true);
    p.ghost_text = theme.foreground(StyleName::Ghost);
    p.ghost_border = c.border;
    // The second argument picks the hover look and the third, when false, the look of a disabled
    // button.
    p.disabled = theme.background(StyleName::Accent, false, false);
    p.disabled_text = theme.foreground(StyleName::Accent, false, false);
    p.focus = c.derived_accent;
    p.panel = c.panel;
    p.title_font = theme.font_for(StyleName::HeroValue);
    p.muted_font = theme.font_for(StyleName::Muted);
    p.button_font = theme.font_for(StyleName::Accent);
    return p;
}

} // namespace vexlo
