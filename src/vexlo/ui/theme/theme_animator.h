#pragma once

#include "vexlo/core/profile_themes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vexlo {

class CommandGuard;

// The pulse of the theme: every TICK_MS a tick advances the phase by PHASE_STEP radians and paints
// the shared theme (Theme) at the pulse (sin(phase) + 1) / 2. The pulse rests while none of the
// windows it watches is on screen (all hidden, minimised or covered as the window system reports
// it) and goes on with the next one that is.
class ThemeAnimator : public QObject {
    Q_OBJECT
public:
    static constexpr double PHASE_STEP = 0.18;
    static constexpr int TICK_MS = 90;

    // `profile` gives the colours the pulse runs over, read at each tick; `guard` runs the timed
    // ticks.
    ThemeAnimator(std::function<const ThemeColors&()> profile, CommandGuard& guard,
                  QObject* parent = nullptr);

    // One tick; arms the next one unless the pulse rests.
    void tick();
    // Cancels the pending tick and starts the wave again from phase 0.
    void restart();
    // Counts `window` among those whose being on screen keeps the pulse going.
    void watch(QWidget* window);
    // The program closes: no window's change counts any more.
    void stop();

    // The phase in radians and the timer of the next tick (null until the first tick).
    double phase() const { return phase_; }
    void set_phase(double phase) { phase_ = phase; }
    QTimer* job() const { return job_; }
    bool resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Decided when a window event says something changed, not at each tick: a window that was
    // never shown yet (the first ticks at start-up) does not stop the wave before it begins.
    void exposure_changed();
    bool any_window_exposed() const;

    std::function<const ThemeColors&()> profile_;
    CommandGuard& guard_;
    double phase_ = 0;
    QTimer* job_ = nullptr;
    bool resting_ = false;
    bool stopped_ = false;
    QList<QPointer<QWidget>> windows_;
};

} // namespace vexlo
