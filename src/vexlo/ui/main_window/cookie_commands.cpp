#include "vexlo/ui/main_window/vexlo_app.h"

#include "vexlo/core/constants.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>

namespace vexlo {

void VexloApp::set_cookie_browser(const QString& browser) {
    user_options_.cookies = CookieSource{browser, QString()};
    controller_->cookies = user_options_.cookies;
    mark_cookie_choice();
    vars_.status_var->set(browser.isEmpty()
                              ? QStringLiteral("Previews and downloads now run without cookies.")
                              : QStringLiteral("Previews and downloads now use the cookies of %1.")
                                    .arg(cookie_browser_label(browser)));
    persist_options();
}

void VexloApp::choose_cookies_file() {
    const QString current = user_options_.cookies.file;
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = dialogs().open_file(this, QStringLiteral("Choose a cookies file"), start,
                                               QStringLiteral("Cookies files (*.txt);;All files (*)"));
    if (chosen.isEmpty()) {
        mark_cookie_choice(); // the entry marked itself when pressed: the choice stays as it was
        return;
    }
    user_options_.cookies =
        CookieSource{QString(), QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath())};
    controller_->cookies = user_options_.cookies;
    mark_cookie_choice();
    vars_.status_var->set(QStringLiteral("Previews and downloads now use the cookies file %1.")
                              .arg(user_options_.cookies.file));
    persist_options();
}

void VexloApp::mark_cookie_choice() {
    if (!ui_.cookie_actions)
        return;
    const CookieSource& cookies = user_options_.cookies;
    for (QAction* action : ui_.cookie_actions->actions()) {
        if (action == ui_.cookies_file_action)
            action->setChecked(!cookies.file.isEmpty());
        else
            action->setChecked(cookies.file.isEmpty() && action->data().toString() == cookies.browser);
    }
    // The file in use shows where the menu shows more than a name.
    const QString file_tip =
        cookies.file.isEmpty() ? QStringLiteral("Use a Netscape-format cookies file") : cookies.file;
    ui_.cookies_file_action->setToolTip(file_tip);
    ui_.cookies_file_action->setStatusTip(file_tip);
}

} // namespace vexlo
