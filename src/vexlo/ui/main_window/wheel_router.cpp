/*
 * Sends each wheel event seen by the event filter to the vertical scrollbar of the list whose
 * registered area holds the event's receiver. Scopes stay in order of registration and are
 * searched from the newest back, so where areas overlap the later one wins. A turn that no scope
 * claims goes on to its receiver as usual.
 */
#include "vexlo/ui/main_window/wheel_router.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace vexlo {

WheelRouter::WheelRouter(QObject* parent) : QObject(parent) {}

void WheelRouter::drop_dead() {
    // A QPointer turns null when its widget is destroyed; dropping such pairs first lets the
    // search use `list` without a test of its own.
    QList<Scope> alive;
    for (const Scope& scope : scopes_) {
        if (scope.area && scope.list)
            alive.append(scope);
    }
    scopes_ = alive;
}

void WheelRouter::register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list) {
    QList<Scope> next;
    for (const Scope& old : scopes_) {
        // The same pair registered again is taken out here and appended below, so it becomes the
        // newest instead of appearing twice.
        if (!old.area || !old.list || (old.area == scope && old.list == list))
            continue;
        next.append(old);
    }
    next.append({scope, list});
    scopes_ = next;
}

int WheelRouter::_mousewheel_steps(int delta, int button) {
    if (delta != 0) {
        // A delta of -360 gives 3 steps down; one of 40 divides to 0 and is raised to 1, so
        // fine-grained wheels still scroll.
        const int n = std::max(1, std::abs(delta) / 120);
        return delta > 0 ? -n : n;
    }
    if (button == 4)
        return -1;
    if (button == 5)
        return 1;
    return 0;
}

bool WheelRouter::_inside(QWidget* scope, QWidget* widget) {
    if (!scope)
        return false;
    for (; widget; widget = widget->parentWidget()) {
        if (widget == scope)
            return true;
    }
    return false;
}

bool WheelRouter::_pointer_inside(QWidget* scope, const QPoint& global_pos) {
    return _inside(scope, QApplication::widgetAt(global_pos));
}

bool WheelRouter::_handle_mousewheel(int steps, const QPoint& global_pos, QWidget* under) {
    if (steps == 0)
        return false;
    drop_dead();
    if (!under)
        under = QApplication::widgetAt(global_pos);
    for (auto it = scopes_.crbegin(); it != scopes_.crend(); ++it) {
        if (!_inside(it->area, under))
            continue;
        QScrollBar* bar = it->list->verticalScrollBar();
        // One unit is a tenth of the list's visible height.
        const int unit = std::max(1, it->list->viewport()->height() / 10);
        // With a viewport 400 high the unit is 40, so 3 steps move the bar by 120. setValue()
        // clamps at the ends, and the turn still counts as handled there.
        bar->setValue(bar->value() + steps * unit);
        return true;
    }
    return false;
}

bool WheelRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int steps = _mousewheel_steps(wheel->angleDelta().y());
        // Qt delivers a wheel event to the topmost widget under the pointer first, so the
        // receiver is that widget: no second lookup is needed.
        return _handle_mousewheel(steps, wheel->globalPosition().toPoint(), static_cast<QWidget*>(watched));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vexlo
