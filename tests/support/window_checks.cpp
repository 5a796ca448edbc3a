#include "window_checks.h"

#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>

namespace vexlo::test {

std::unique_ptr<VexloApp> make_window(const QString& app_root, std::shared_ptr<Dialogs> dialogs,
                                      const QString& engine_dir) {
    static const bool prepared = [] {
        prepare_application();
        return true;
    }();
    Q_UNUSED(prepared);
    AppOptions options;
    options.app_root = app_root;
    options.engine_dir = engine_dir;
    options.dialogs = std::move(dialogs);
    options.engine_check_at_start = false;
    auto window = std::make_unique<VexloApp>(options);
    route_mouse_wheel(*window);
    return window;
}

std::unique_ptr<VexloApp> shown_window(const QString& app_root, std::shared_ptr<Dialogs> dialogs,
                                       const QString& engine_dir, const QString& downloads) {
    auto window = make_window(app_root, std::move(dialogs), engine_dir);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    if (!downloads.isEmpty())
        window->vars().destination_var->set(downloads);
    return window;
}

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

bool wait_settled(VexloApp& window, int timeout_ms) {
    return QTest::qWaitFor([&] { return running_workers() == 0 && window.queue()->empty(); }, timeout_ms);
}

bool trigger_menu_entry(QWidget* window, const QString& text, const QString& cascade) {
    QAction* action = menu_entry(window, text, cascade);
    if (!action) {
        qWarning("No menu entry \"%s\"%s", qPrintable(text),
                 cascade.isEmpty() ? "" : qPrintable(" in the cascade \"" + cascade + "\""));
        return false;
    }
    action->trigger();
    return true;
}

bool same_pixels(const std::optional<QImage>& shown, const QImage& expected) {
    return shown && shown->size() == expected.size() &&
           shown->convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

} // namespace vexlo::test
