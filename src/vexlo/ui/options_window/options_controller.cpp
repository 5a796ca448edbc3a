/*
 * Owns the options in memory and passes changes to the save callback, while the preview and the
 * format are asked for through callbacks when needed. The options window it opens works on it
 * through OptionsCommands, so edits there come back as calls to change_user_options().
 */
#include "vexlo/ui/options_window/options_controller.h"

#include "vexlo/ui/options_window/options_window.h"

#include <QCheckBox>

namespace vexlo {

OptionsController::OptionsController(const UserOptions& options, CommandGuard& guard,
                                     std::function<bool(const UserOptions&)> save,
                                     std::function<const PreviewMetadata&()> preview,
                                     std::function<QString()> format, QObject* parent)
    : QObject(parent), options_(options), guard_(guard), save_(std::move(save)), preview_(std::move(preview)),
      format_(std::move(format)) {}

void OptionsController::guarded(const QString& what, const std::function<void()>& body) {
    guard_.guarded(what, body);
}

void OptionsController::change_user_options(const std::function<void(UserOptions&)>& change) {
    // The change is tried on a copy, so one that alters nothing causes no write.
    UserOptions changed = options_;
    change(changed);
    if (changed == options_)
        return;
    options_ = changed;
    save_(options_);
}

OptionsWindow* OptionsController::open_window(QWidget* owner, const ThemeColors& profile) {
    // Found by the object name that the OptionsWindow constructor sets; the two strings must stay
    // equal, or a second window would open.
    auto* window = owner->findChild<OptionsWindow*>(QStringLiteral("options_window"));
    if (!window) {
        window = new OptionsWindow(owner, *this, profile);
        emit window_opened(window);
    }
    window->refresh_example();
    window->show();
    window->raise();
    window->activateWindow();
    window->check(QStringLiteral("Download subtitles"))->setFocus(Qt::OtherFocusReason);
    return window;
}

} // namespace vexlo
