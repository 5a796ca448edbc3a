#pragma once

#include <QString>

class QWidget;

namespace vexlo {

// A short message shown by the desktop outside the program's windows (a download that ended while
// the user was elsewhere). Linux hands it to the freedesktop notification service on the session
// bus; Windows shows it as a message of a tray icon. Returns at once and never fails: where the
// desktop has no such service, nothing is shown. `summary` and `body` are plain text.
void show_desktop_notice(QWidget* window, const QString& summary, const QString& body);

} // namespace vexlo
