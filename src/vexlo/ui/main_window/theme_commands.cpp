#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QPlainTextEdit>
#include <QScrollArea>

#include <cmath>
#include <numbers>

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
    return profile_or_fallback(vars.theme_var->get());
}

// Every named style, the window background, the log pane and the list area read the shared theme
// when they paint, so painting a profile is setting it there: the theme repaints what shows a
// changed colour.
void VexloApp::_apply_theme_palette(const ThemeColors& profile, double pulse) {
    Theme::instance().paint(profile, pulse);
}

void VexloApp::_animate_theme() {
    const ThemeColors& profile = _theme();
    _theme_phase = std::fmod(_theme_phase + THEME_PHASE_STEP, 2 * std::numbers::pi);
    const double pulse = (std::sin(_theme_phase) + 1) / 2;
    _apply_theme_palette(profile, pulse);
    if (!_theme_animation_job) {
        _theme_animation_job = new QTimer(this);
        _theme_animation_job->setSingleShot(true);
        _theme_animation_job->setInterval(THEME_TICK_MS);
        connect(_theme_animation_job, &QTimer::timeout, this,
                [this] { guarded(QStringLiteral("Animating the theme"), [this] { _animate_theme(); }); });
    }
    _theme_animation_job->start();
}

void VexloApp::_restart_theme_animation() {
    if (_theme_animation_job)
        _theme_animation_job->stop();
    _theme_phase = 0;
    _animate_theme();
}

void VexloApp::apply_theme(const QString& profile_name) {
    _apply_theme_palette(profile_or_fallback(profile_name), 0);
    images.placeholder_cache.clear();
    render_history();
    show_preview_from_cache();
    _restart_theme_animation();
}

void VexloApp::change_theme() {
    settings.theme_profile = vars.theme_var->get();
    save_defaults(false);
    apply_theme(vars.theme_var->get());
}

void VexloApp::set_theme_profile(const QString& profile_name) {
    vars.theme_var->set(profile_name);
    change_theme();
}

} // namespace vexlo
