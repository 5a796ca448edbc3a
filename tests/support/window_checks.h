#pragma once

#include <QAccessible>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QWidget;

namespace vexlo {
class Dialogs;
class LibraryWindow;
class VexloApp;
} // namespace vexlo

namespace vexlo::test {

// A main window over `app_root` (and `engine_dir` when given) with `dialogs`, in an application
// set up as the program's own start sets it up (font, style, wheel routing). Not shown yet.
std::unique_ptr<VexloApp> make_window(const QString& app_root, std::shared_ptr<Dialogs> dialogs,
                                      const QString& engine_dir = QString());

// make_window's window, shown and exposed, saving into `downloads` when given; null when the window
// was not exposed.
std::unique_ptr<VexloApp> shown_window(const QString& app_root, std::shared_ptr<Dialogs> dialogs,
                                       const QString& engine_dir, const QString& downloads = QString());

// The menu entry of `window` with `text`, in the cascade titled `cascade` when one is given;
// nullptr when there is none.
QAction* menu_entry(QWidget* window, const QString& text, const QString& cascade = {});

// Waits until no worker runs and the window's poll has handled every record they posted (a
// failed bound returns false). What a test checks after it is final: nothing is left to arrive.
[[nodiscard]] bool wait_settled(VexloApp& window, int timeout_ms = 30000);

// Triggers the menu entry that menu_entry finds. Without one it triggers nothing, names the
// missing entry in a warning and returns false: QVERIFY(trigger_menu_entry(...)).
[[nodiscard]] bool trigger_menu_entry(QWidget* window, const QString& text, const QString& cascade = {});

// Every label `window` shows, checked as a screen reader finds it (in the accessible tree, not
// marked invisible, its text readable); the number checked, or -1 after a failure.
int check_readable(QWidget* window, const QString& where);
// The texts of the labels of `window`.
using LabelTexts = QHash<QLabel*, QString>;
LabelTexts label_texts(QWidget* window);
// Every label of `window` whose text differs from `before` reads its new text and holds it where
// a change is told: the number of such labels, or -1 after a failure.
int check_told(QWidget* window, const LabelTexts& before, const QString& where);

// The titles of the library window's cards, in their order.
QStringList shown_titles(const LibraryWindow& window);
// The interface under `root` (itself included) with `role` and the accessible name `name`, or null.
QAccessibleInterface* find_by_role_and_name(QAccessibleInterface* root, QAccessible::Role role,
                                            const QString& name);
// Puts `text` on the clipboard; a null text clears it, "<picture>" puts a picture and no text.
void set_clipboard(const QString& text);

// Whether a shown picture has exactly the pixels of `expected`.
bool same_pixels(const std::optional<QImage>& shown, const QImage& expected);

} // namespace vexlo::test
