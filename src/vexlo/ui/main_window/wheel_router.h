#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QWheelEvent;

namespace vexlo {

// Routes mouse-wheel turns anywhere over a registered panel to the list that belongs to it, so a
// turn over a card, its buttons or the scrollbar scrolls the list. Installed on the application.
class WheelRouter : public QObject {
    Q_OBJECT
public:
    struct Scope {
        QPointer<QWidget> area;
        QPointer<QAbstractScrollArea> list;
    };

    explicit WheelRouter(QObject* parent = nullptr);

    void register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list);
    const QList<Scope>& scopes() const { return scopes_; }

    // Signed scroll units for a wheel delta (120 per notch) or a press of pointer button 4 / 5.
    static int _mousewheel_steps(int delta, int button = 0);
    // Whether the topmost widget of the program at `global_pos` lies in `scope`.
    static bool _pointer_inside(QWidget* scope, const QPoint& global_pos);
    // Whether `widget` is `scope` or lies inside it.
    static bool _inside(QWidget* scope, QWidget* widget);
    // Scrolls the list of the newest scope under the pointer; returns whether it did. `under`
    // is the widget under the pointer when the caller knows it (the event's receiver);
    // otherwise it is looked up at `global_pos`.
    bool _handle_mousewheel(int steps, const QPoint& global_pos, QWidget* under = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drop_dead();
    QList<Scope> scopes_;
};

} // namespace vexlo
