// Notifications as the message of a tray icon: Windows shows it as a toast in the corner of the
// screen and keeps it in its notification centre.
#include "vexlo/ui/main_window/desktop_notice.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

namespace vexlo {

void show_desktop_notice(QWidget* window, const QString& summary, const QString& body) {
    if (window == nullptr || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // One icon per window, made on the first notice and kept: a message needs a shown icon.
    auto* tray = window->findChild<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly);
    if (tray == nullptr) {
        tray = new QSystemTrayIcon(window->windowIcon(), window);
        tray->setToolTip(window->windowTitle());
    }
    if (!tray->isVisible())
        tray->show();
    tray->showMessage(summary, body, QSystemTrayIcon::Information);
}

} // namespace vexlo
