/*
 * Turns a pick in the cookie menu into the stored option and the controller's copy of it. The
 * options hold the choice; the controller's `cookies` and the check marks are refreshed from them
 * after each change. Both setters keep one order: apply, copy, mark, status line, save. They also
 * work before fill_menu, when there is nothing to mark yet.
 */
#include "vexlo/ui/main_window/cookie_commands.h"

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/cookies.h"
#include "vexlo/ui/options_window/options_controller.h"
#include "vexlo/widgets/dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace vexlo {

CookieCommands::CookieCommands(OptionsController& options, YtDlpController& controller, CommandGuard& guard,
                               Dialogs& dialogs, QWidget* window, std::function<void(const QString&)> status,
                               QObject* parent)
    : QObject(parent), options_(options), controller_(controller), guard_(guard), dialogs_(dialogs),
      window_(window), status_(std::move(status)) {
    // Without this copy the controller would not hold the stored choice until the user picked an
    // entry.
    controller_.cookies = options_.user_options().cookies;
}

void CookieCommands::fill_menu(QMenu* menu) {
    // The menu owns the group, so `actions_` turns null when the menu goes.
    actions_ = new QActionGroup(menu);
    actions_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    auto entry = [this, menu](const QString& text, std::function<void()> command) {
        QAction* action = menu->addAction(text);
        // `triggered` follows a user's press but not setChecked, so mark_cookie_choice can move
        // the mark without running a command.
        connect(action, &QAction::triggered, this, [this, text, command] { guard_.guarded(text, command); });
        action->setCheckable(true);
        actions_->addAction(action);
        return action;
    };
    // This entry carries no data, which reads as an empty string and so matches the empty browser
    // name.
    entry(QStringLiteral("None"), [this] { set_cookie_browser(QString()); });
    for (const CookieBrowser& browser : cookie_browsers()) {
        const QString name = browser.name;
        entry(browser.label, [this, name] { set_cookie_browser(name); })->setData(name);
    }
    menu->addSeparator();
    // Marked while a cookies file is in use; the browser entries then show none marked.
    file_action_ = entry(QStringLiteral("Cookies file..."), [this] { choose_cookies_file(); });
    mark_cookie_choice();
}

QList<QAction*> CookieCommands::entries() const {
    return actions_ ? actions_->actions() : QList<QAction*>{};
}

void CookieCommands::set_cookie_browser(const QString& browser) {
    // A new source replaces the old one whole, so picking a browser also drops a cookies file.
    options_.apply([&](UserOptions& options) { options.cookies = CookieSource{browser, QString()}; });
    controller_.cookies = options_.user_options().cookies;
    mark_cookie_choice();
    status_(browser.isEmpty() ? QStringLiteral("Previews and downloads now run without cookies.")
                              : QStringLiteral("Previews and downloads now use the cookies of %1.")
                                    .arg(cookie_browser_label(browser)));
    options_.save();
}

void CookieCommands::choose_cookies_file() {
    const QString current = options_.user_options().cookies.file;
    // With "/data/jar.txt" in use the dialog starts in "/data".
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = dialogs_.open_file(window_, QStringLiteral("Choose a cookies file"), start,
                                              QStringLiteral("Cookies files (*.txt);;All files (*)"));
    if (chosen.isEmpty()) {
        mark_cookie_choice(); // the entry marked itself when pressed: the choice stays as it was
        return;
    }
    // An absolute path keeps its meaning when the working directory changes.
    const QString file = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    options_.apply([&](UserOptions& options) { options.cookies = CookieSource{QString(), file}; });
    controller_.cookies = options_.user_options().cookies;
    mark_cookie_choice();
    status_(QStringLiteral("Previews and downloads now use the cookies file %1.").arg(file));
    options_.save();
}

void CookieCommands::mark_cookie_choice() {
    if (!actions_)
        return;
    const CookieSource& cookies = options_.user_options().cookies;
    for (QAction* action : actions_->actions()) {
        // The file entry has no data either, so it is told apart by pointer; by data alone it
        // would match "None". A stored browser that is not in the menu leaves every entry
        // unmarked.
        if (action == file_action_)
            action->setChecked(!cookies.file.isEmpty());
        else
            action->setChecked(cookies.file.isEmpty() && action->data().toString() == cookies.browser);
    }
    // The file in use shows where the menu shows more than a name.
    const QString file_tip =
        cookies.file.isEmpty() ? QStringLiteral("Use a Netscape-format cookies file") : cookies.file;
    // fill_menu sets this pointer before it first marks, so the check of `actions_` covers it too.
    file_action_->setToolTip(file_tip);
    file_action_->setStatusTip(file_tip);
}

} // namespace vexlo
