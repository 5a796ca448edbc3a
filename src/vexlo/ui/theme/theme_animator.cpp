/*
 * Runs a colour wave on a timer: tick() steps the phase, paints the shared theme and arms a
 * single-shot timer whose timeout runs tick() again through the guard. Events of the watched
 * windows come in through eventFilter() and end in exposure_changed(), which sets resting_ once no
 * window is on screen and clears it when one is back. tick() reads resting_ too, so a tick called
 * directly while the pulse rests paints once but arms nothing.
 */
#include "vexlo/ui/theme/theme_animator.h"

#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/window_commands.h"

#include <QEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vexlo {

namespace {

bool on_screen(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized() && window->windowHandle() &&
           window->windowHandle()->isExposed();
}

} // namespace

ThemeAnimator::ThemeAnimator(std::function<const ThemeColors&()> profile, CommandGuard& guard,
                             QObject* parent)
    : QObject(parent), profile_(std::move(profile)), guard_(guard) {}

void ThemeAnimator::tick() {
    const ThemeColors& profile = profile_();
    // Keeps the phase below one full turn: 6.2 + 0.18 = 6.38 becomes about 0.097, where the sine
    // goes on without a jump.
    phase_ = std::fmod(phase_ + PHASE_STEP, 2 * std::numbers::pi);
    const double pulse = (std::sin(phase_) + 1) / 2;
    Theme::instance().paint(profile, pulse);
    if (resting_)
        return; // the next expose arms the next tick
    if (!job_) {
        job_ = new QTimer(this);
        // Single-shot and started after painting, so a slow paint delays the next tick instead of
        // letting ticks pile up.
        job_->setSingleShot(true);
        job_->setInterval(TICK_MS);
        connect(job_, &QTimer::timeout, this,
                [this] { guard_.guarded(QStringLiteral("Animating the theme"), [this] { tick(); }); });
    }
    job_->start();
}

void ThemeAnimator::restart() {
    if (job_)
        job_->stop();
    phase_ = 0;
    tick();
}

// Watches the events that change whether a window is on screen: shown, hidden, minimised or
// restored (the widget's), exposed or no longer (its native window's).
void ThemeAnimator::watch(QWidget* window) {
    // A QPointer turns null when its window is destroyed; such entries are dropped here so the
    // list does not keep them.
    windows_.removeAll(nullptr);
    windows_.append(window);
    window->installEventFilter(this);
    if (window->windowHandle())
        window->windowHandle()->installEventFilter(this);
    // A window that goes away may have been the one on screen.
    connect(
        window, &QObject::destroyed, this, [this] { exposure_changed(); }, Qt::QueuedConnection);
}

void ThemeAnimator::stop() {
    stopped_ = true;
}

bool ThemeAnimator::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // The native window exists from now on.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->windowHandle())
            widget->windowHandle()->installEventFilter(this);
        exposure_changed();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        exposure_changed();
        break;
    default:
        break;
    }
    return false;
}

bool ThemeAnimator::any_window_exposed() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const QPointer<QWidget>& window) { return on_screen(window.data()); });
}

void ThemeAnimator::exposure_changed() {
    if (stopped_)
        return;
    const bool exposed = any_window_exposed();
    if (!exposed && !resting_) {
        resting_ = true;
        if (job_)
            job_->stop();
    } else if (exposed && resting_) {
        resting_ = false;
        // Starting a running timer would begin its interval anew. Without a timer no tick has run
        // yet, and the first one arms its successor itself.
        if (job_ && !job_->isActive())
            job_->start();
    }
}

} // namespace vexlo
