#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace vexlo {

class CommandGuard;
class Dialogs;
class OptionsController;
class YtDlpController;

// Tools > "Cookies from browser": where every preview and download takes cookies from (none, a
// browser's cookie store or a cookies file), kept in the options and marked in the menu.
class CookieCommands : public QObject {
    Q_OBJECT
public:
    // `status` shows a status line; the file dialog appears over `window`.
    CookieCommands(OptionsController& options, YtDlpController& controller, CommandGuard& guard,
                   Dialogs& dialogs, QWidget* window, std::function<void(const QString&)> status,
                   QObject* parent = nullptr);

    // Fills `menu` with "None", the browsers and "Cookies file...", the current choice marked.
    void fill_menu(QMenu* menu);
    // The menu's entries (empty before fill_menu), and its "Cookies file..." entry.
    QList<QAction*> entries() const;
    QAction* file_entry() const { return file_action_; }

    // A browser's cookie store by yt-dlp's browser name; empty: no cookies.
    void set_cookie_browser(const QString& browser);
    // A cookies file picked in a file dialog; cancelled, the choice stays as it was.
    void choose_cookies_file();
    // Marks the menu entry of the current choice.
    void mark_cookie_choice();

private:
    OptionsController& options_;
    YtDlpController& controller_;
    CommandGuard& guard_;
    Dialogs& dialogs_;
    QWidget* window_;
    std::function<void(const QString&)> status_;
    QPointer<QActionGroup> actions_;
    QPointer<QAction> file_action_;
};

} // namespace vexlo
