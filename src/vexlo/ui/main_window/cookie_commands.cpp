#include "vexlo/ui/main_window/vexlo_app.h"

#include "vexlo/core/constants.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>

namespace vexlo {

void VexloApp::set_cookie_browser(const QString& browser) {
    user_options.cookies = CookieSource{browser, QString()};
    controller->cookies = user_options.cookies;
    mark_cookie_choice();
    vars.status_var->set(browser.isEmpty()
                             ? QStringLiteral("Previews and downloads now run without cookies.")
                             : QStringLiteral("Previews and downloads now use the cookies of %1.")
                                   .arg(cookie_browser_label(browser)));
    persist_options();
}

void VexloApp::choose_cookies_file() {
    const QString current = user_options.cookies.file;
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = dialogs().open_file(this, QStringLiteral("Choose a cookies file"), start,
                                               QStringLiteral("Cookies files (*.txt);;All files (*)"));
    if (chosen.isEmpty()) {
        mark_cookie_choice(); // the entry marked itself when pressed: the choice stays as it was
        return;
    }
    user_options.cookies =
        CookieSource{QString(), QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath())};
    controller->cookies = user_options.cookies;
    mark_cookie_choice();
    vars.status_var->set(
        QStringLiteral("Previews and downloads now use the cookies file %1.").arg(user_options.cookies.file));
    persist_options();
}

void VexloApp::mark_cookie_choice() {
    if (!ui.cookie_actions)
        return;
    const CookieSource& cookies = user_options.cookies;
    for (QAction* action : ui.cookie_actions->actions()) {
        if (action == ui.cookies_file_action)
            action->setChecked(!cookies.file.isEmpty());
        else
            action->setChecked(cookies.file.isEmpty() && action->data().toString() == cookies.browser);
    }
    // The file in use shows where the menu shows more than a name.
    const QString file_tip =
        cookies.file.isEmpty() ? QStringLiteral("Use a Netscape-format cookies file") : cookies.file;
    ui.cookies_file_action->setToolTip(file_tip);
    ui.cookies_file_action->setStatusTip(file_tip);
}

} // namespace vexlo
