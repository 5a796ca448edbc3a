#pragma once

#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include <QFocusEvent>
#include <QKeyEvent>

#include <QMouseEvent>

namespace vexlo {

// The URL box: a line entry that reports the focus gains the user causes (click, Tab, coming back
// to the window) and left-button releases over it. Focus moves made by the program itself and the
// return of the focus from a closed pop-up menu are not reported.
class UrlEntry : public ThemedField {
    Q_OBJECT
public:
    using ThemedField::ThemedField;

signals:
    void focus_gained_by_user();
    void left_button_released();
    // Ctrl+Enter: the link goes to the download queue (plain Enter previews it).
    void queue_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            event->accept();
            emit queue_requested();
            return;
        }
        ThemedField::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        switch (event->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::ShortcutFocusReason:
            emit focus_gained_by_user();
            break;
        default:
            break;
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit left_button_released();
    }
};

} // namespace vexlo
