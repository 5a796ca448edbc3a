#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QWindow>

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
    return profile_or_fallback(vars_.theme_var->get());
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
    if (theme_pulse_resting_)
        return; // the next expose arms the next tick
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

namespace {

// Passes on the events that change whether a window is on screen: shown, hidden, minimised or
// restored (the widget's), exposed or no longer (its native window's).
class ExposureWatch : public QObject {
public:
    ExposureWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}

    void watch(QWidget* window) {
        window->installEventFilter(this);
        if (window->windowHandle())
            window->windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // The native window exists from now on.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->windowHandle())
                widget->windowHandle()->installEventFilter(this);
            changed_();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
            changed_();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> changed_;
};

bool on_screen(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized() && window->windowHandle() &&
           window->windowHandle()->isExposed();
}

} // namespace

void VexloApp::_watch_exposure(QWidget* window) {
    if (!exposure_watch_)
        exposure_watch_ = new ExposureWatch(this, [this] { _exposure_changed(); });
    static_cast<ExposureWatch*>(exposure_watch_)->watch(window);
    if (window != this) // a pop-up window that goes away may have been the one on screen
        connect(
            window, &QObject::destroyed, this, [this] { _exposure_changed(); }, Qt::QueuedConnection);
}

bool VexloApp::_any_window_exposed() const {
    return on_screen(this) || on_screen(library_window_.data()) || on_screen(player_window_.data());
}

// Decided when a window event says something changed, not at each tick: a window that was never
// shown yet (the constructor's first ticks) does not stop the wave before it begins.
void VexloApp::_exposure_changed() {
    if (closing_)
        return;
    const bool exposed = _any_window_exposed();
    if (!exposed && !theme_pulse_resting_) {
        theme_pulse_resting_ = true;
        if (_theme_animation_job)
            _theme_animation_job->stop();
    } else if (exposed && theme_pulse_resting_) {
        theme_pulse_resting_ = false;
        if (_theme_animation_job && !_theme_animation_job->isActive())
            _theme_animation_job->start();
    }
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
