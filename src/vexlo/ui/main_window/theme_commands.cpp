#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"

namespace vexlo {

std::array<int, 3> VexloApp::_hex_to_rgb(const QString& color) {
    return hex_to_rgb(color);
}

QString VexloApp::_rgb_to_hex(int red, int green, int blue) {
    return rgb_to_hex(red, green, blue);
}

QString VexloApp::_blend_color(const QString& start, const QString& end, double weight) {
    return blend_color(start, end, weight);
}

const ThemeColors& VexloApp::_theme() const {
    return profile_or_fallback(vars_.theme_var->get());
}

// Every named style, the window background, the log pane and the list area read the shared theme
// when they paint, so painting a profile is setting it there: the theme repaints what shows a
// changed colour.
void VexloApp::_apply_theme_palette(const ThemeColors& profile, double pulse) {
    Theme::instance().paint(profile, pulse);
}

void VexloApp::_animate_theme() {
    theme_animator_->tick();
}

void VexloApp::_restart_theme_animation() {
    theme_animator_->restart();
}

void VexloApp::apply_theme(const QString& profile_name) {
    _apply_theme_palette(profile_or_fallback(profile_name), 0);
    images_.placeholder_cache.clear();
    render_history();
    show_preview_from_cache();
    _restart_theme_animation();
}

void VexloApp::change_theme() {
    settings_.theme_profile = vars_.theme_var->get();
    save_defaults(false);
    apply_theme(vars_.theme_var->get());
}

void VexloApp::set_theme_profile(const QString& profile_name) {
    vars_.theme_var->set(profile_name);
    change_theme();
}

} // namespace vexlo
