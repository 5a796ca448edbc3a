#include "window_checks.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace vexlo::test {

QAction* menu_entry(QWidget* window, const QString& text, const QString& cascade) {
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        if (!cascade.isEmpty() && menu->title() != cascade)
            continue;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    }
    return nullptr;
}

bool same_pixels(const std::optional<QImage>& shown, const QImage& expected) {
    return shown && shown->size() == expected.size() &&
           shown->convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

} // namespace vexlo::test
