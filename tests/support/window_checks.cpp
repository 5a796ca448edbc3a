/*
 * Builds and shows main windows for tests, drives their menus and checks that label texts reach
 * assistive technology. shown_window() goes through make_window(), and trigger_menu_entry()
 * through menu_entry(). For the text checks, check_readable() looks at what a window shows now,
 * while label_texts() takes a snapshot before an action and check_told() compares the labels with
 * it afterwards. Both checks report a failure to Qt Test themselves and return -1, so the caller
 * has to stop on that value.
 */
#include "window_checks.h"

#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QWidget>

namespace vexlo::test {

namespace {

// The labels the accessible tree of `root` reaches, by their interfaces.
void collect_labels(QAccessibleInterface* node, QHash<QLabel*, QAccessibleInterface*>& found, int depth = 0) {
    // The depth limit ends the walk if the tree is very deep or leads back into itself.
    if (!node || depth > 60)
        return;
    if (auto* label = qobject_cast<QLabel*>(node->object()))
        found.insert(label, node);
    for (int i = 0; i < node->childCount(); ++i)
        collect_labels(node->child(i), found, depth + 1);
}

// A label that shows text: visible in its window, with a text and no picture.
bool shows_text(const QLabel* label) {
    // A text of spaces alone does not count, nor does a label that shows a picture.
    return label->isVisible() && !label->text().trimmed().isEmpty() && label->pixmap().isNull();
}

// What assistive technology reads of the label: its name, its description and its text.
QString readable(QAccessibleInterface* face) {
    // Name, description and text are joined so that the callers can accept the label's words in
    // whichever of them they appear. Not every interface offers a text part, hence the null check.
    QString all = face->text(QAccessible::Name) + QLatin1Char('\n') + face->text(QAccessible::Description);
    if (QAccessibleTextInterface* text = face->textInterface())
        all += QLatin1Char('\n') + text->text(0, text->characterCount());
    return all;
}

} // namespace

std::unique_ptr<VexloApp> make_window(const QString& app_root, std::shared_ptr<Dialogs> dialogs,
                                      const QString& engine_dir) {
    // A static initialiser runs once per process, so several windows can be made while the
    // application is prepared just before the first.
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

// Returns null when the window does not get exposed in time, so the result must be checked before
// use. The download folder is set after showing, and an empty `downloads` leaves the window's own
// value.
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

// Searches the menus at any depth below the window and returns the first match, or null. With an
// empty `cascade` all menus are searched, so a text that occurs in two menus needs the cascade's
// title. Texts are compared as stored, including any "&" that marks a shortcut letter.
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
    // Both conditions are needed: a worker can have ended while its last records still wait in the
    // queue. qWaitFor() keeps processing events between checks, so the window can go on emptying
    // the queue meanwhile.
    return QTest::qWaitFor([&] { return running_workers() == 0 && window.queue()->empty(); }, timeout_ms);
}

// True says that the entry was found and triggered, not that its command succeeded.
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

// Both images are brought to one format first, so the same colours stored in different formats
// compare as equal. A missing image is never a match.
bool same_pixels(const std::optional<QImage>& shown, const QImage& expected) {
    return shown && shown->size() == expected.size() &&
           shown->convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

// Every label `window` shows, checked as a screen reader finds it; the number checked.
int check_readable(QWidget* window, const QString& where) {
    // The accessible tree is walked once from the window, and the labels found by the widget
    // search are then looked up in the result. A label that is on screen but absent from the map
    // cannot be reached by a screen reader.
    QHash<QLabel*, QAccessibleInterface*> reached;
    collect_labels(QAccessible::queryAccessibleInterface(window), reached);
    int checked = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // findChildren() also returns labels of dialogs that are children of this window; those
        // belong to another window and are skipped.
        if (label->window() != window || !shows_text(label))
            continue;
        ++checked;
        QAccessibleInterface* face = reached.value(label);
        if (!face) {
            // qFail() records the failure but does not leave the function, so the return after it
            // is needed.
            QTest::qFail(qPrintable(where + ": not in the accessible tree: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
        if (face->state().invisible) {
            QTest::qFail(qPrintable(where + ": shown but marked invisible: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
        // A label can be in the tree and still carry a name that hides its text, for example the
        // name "Status" over the text "Done" with neither description nor text interface giving
        // "Done".
        if (!readable(face).contains(label->text())) {
            QTest::qFail(qPrintable(QString("%1: the text \"%2\" cannot be read; name \"%3\", description "
                                            "\"%4\"")
                                        .arg(where, label->text(), face->text(QAccessible::Name),
                                             face->text(QAccessible::Description))),
                         __FILE__, __LINE__);
            return -1;
        }
    }
    return checked;
}

// The labels serve as keys by address, so the snapshot is meant for comparing the same window's
// labels later. check_told() passes over labels created since.
LabelTexts label_texts(QWidget* window) {
    LabelTexts texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts.insert(label, label->text());
    return texts;
}

// Every label of `window` whose text differs from `before` reads its new text and holds it where
// a change is told: the number of such labels, or -1 after a failure.
int check_told(QWidget* window, const LabelTexts& before, const QString& where) {
    int changed = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Labels that are new, unchanged or now empty have nothing to tell and are not counted. A
        // return value of 0 thus means that no text changed, which a caller may want to treat as a
        // failure.
        if (!before.contains(label) || before.value(label) == label->text() || label->text().isEmpty())
            continue;
        ++changed;
        // A label without an accessible name of its own is read by its text, so the change is told
        // by itself. With a fixed name, the new text must be in the name or description: "0%"
        // becoming "50%" under the name "Progress" passes only if one of them contains "50%".
        const bool told = label->accessibleName().isEmpty() ||
                          label->accessibleName().contains(label->text()) ||
                          label->accessibleDescription().contains(label->text());
        if (!told) {
            QTest::qFail(qPrintable(QString("%1: \"%2\" became \"%3\", and the label's name \"%4\" and "
                                            "description \"%5\" do not tell")
                                        .arg(where, before.value(label), label->text(),
                                             label->accessibleName(), label->accessibleDescription())),
                         __FILE__, __LINE__);
            return -1;
        }
        // The check above looks at the widget's properties; this one asks the accessible
        // interface, which is what a screen reader gets.
        if (!readable(QAccessible::queryAccessibleInterface(label)).contains(label->text())) {
            QTest::qFail(qPrintable(where + ": the new text cannot be read: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
    }
    return changed;
}

// Titles come from the list's model in row order, with duplicates kept, so rows scrolled out of
// view are included.
QStringList shown_titles(const LibraryWindow& window) {
    QStringList titles;
    const HistoryListModel* model = window.results()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        titles << model->record(row).title;
    return titles;
}

// Looks at the node itself before its children and goes down each branch before the next one, so
// the first match in that order wins. Null children are passed over, and null is returned when
// nothing fits.
QAccessibleInterface* find_by_role_and_name(QAccessibleInterface* root, QAccessible::Role role,
                                            const QString& name) {
    if (!root)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = find_by_role_and_name(root->child(i), role, name))
            return found;
    return nullptr;
}

void set_clipboard(const QString& text) {
    // A null text and an empty one differ here: null clears the clipboard, while an empty text is
    // set as text.
    if (text.isNull()) {
        QGuiApplication::clipboard()->clear();
    } else if (text == "<picture>") {
        auto* data = new QMimeData;
        data->setImageData(QImage(8, 8, QImage::Format_RGB32));
        // The clipboard takes ownership of `data`, so it is not deleted here. It carries an image
        // and no text, which lets a test paste something that is not a link.
        QGuiApplication::clipboard()->setMimeData(data);
    } else {
        QGuiApplication::clipboard()->setText(text);
    }
}

} // namespace vexlo::test
