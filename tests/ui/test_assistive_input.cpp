// Values set through the accessibility interface (what screen readers, voice control and automation
// tools use) count as typed: the text fields' editable-text operations and the selection of a list
// entry reach the bound values, so Preview and Start download read them and the saved settings hold
// them. The engine folder is empty, so nothing reaches the network.
#include "scripted_dialogs.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Null means either that the widget has no accessible interface or that the interface offers no
// editable text, so callers check the pointer with QVERIFY before editing through it.
QAccessibleEditableTextInterface* editable(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->editableTextInterface() : nullptr;
}

// The entry `text` of a drop-down list as the accessibility interface shows it: the list's item
// view is the combo's first child, a table whose rows are the entries.
int accessible_row(QComboBox* combo, const QString& text) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo)->child(0);
    if (!list || !list->tableInterface())
        return -1;
    // Entries are matched by the name a screen reader would announce, not through the combo's
    // model. The first match wins, and its row number is what selectRow and cellAt take.
    for (int row = 0; row < list->tableInterface()->rowCount(); ++row) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        if (cell && cell->text(QAccessible::Name) == text)
            return row;
    }
    // The same -1 as for a list without a table: no row can be selected.
    return -1;
}

} // namespace

// The tests share one pattern: build a window over the folders init() made, change a value through
// its accessible interface, then compare the widget, the bound value, the started download and the
// settings read back.
class TestAssistiveInput : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window that make_app builds, so a test can read the messages the window
    // raised.
    std::shared_ptr<ScriptedDialogs> dialogs_;

    // Settings a test wants the window to start with must be saved before this call. The caller
    // owns the window.
    std::unique_ptr<VexloApp> make_app() {
        auto app = make_window(dir_->filePath("app"), dialogs_, dir_->filePath("no-engine"));
        app->show();
        return app;
    }

    // Reads through a new AppStorage over the window's app folder, not through app->settings(), so
    // the comparison is with what was saved and not with the running window's copy.
    AppSettings saved_settings() const {
        return AppStorage("Vexlo Video downloader", dir_->filePath("app")).load_settings("unused");
    }

private slots:
    // Qt Test calls this before every test and every data row. Replacing dir_ removes the previous
    // temporary folder, so settings saved by one row can't become the starting values of the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("no-engine"));
        // Must be set before a window or an AppStorage is created, so that the program's per-user
        // data lands in the temporary folder.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // Each way of editing the URL box through its editable-text interface, from an empty box or
    // from the link the last run left there.
    void url_box_edits_reach_preview_and_download_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        const QString link = "https://youtu.be/abcdefghijk";
        QTest::newRow("insert into an empty box") << ""
                                                  << "insert" << link;
        QTest::newRow("replace the old link") << "https://youtu.be/old"
                                              << "replace" << link;
        // The box starts with 32 characters, the 28 of the link and the 4 of "&t=5".
        QTest::newRow("delete the tail") << link + "&t=5"
                                         << "delete" << link;
    }
    void url_box_edits_reach_preview_and_download() {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        // Saved before the window is built, because the window fills its URL box from the settings
        // at the start. The insert row has nothing to save and begins with an empty box.
        if (!before.isEmpty()) {
            AppSettings settings;
            settings.last_used_url = before;
            AppStorage("Vexlo Video downloader", dir_->filePath("app")).save_settings(settings);
        }
        auto app = make_app();
        QCOMPARE(app->ui().url_entry->text(), before);
        QAccessibleEditableTextInterface* text = editable(app->ui().url_entry);
        QVERIFY(text);
        // Offsets count characters and the end is exclusive: the delete row calls deleteText(28,
        // 32), which removes just "&t=5", and the replace row covers 0 to 20, the whole old link.
        if (operation == "insert")
            text->insertText(0, expected);
        else if (operation == "replace")
            text->replaceText(0, before.size(), expected);
        else
            text->deleteText(expected.size(), before.size());
        // Box and bound value are compared separately, since text could change on screen without
        // the binding following it.
        QCOMPARE(app->ui().url_entry->text(), expected);
        QCOMPARE(app->vars().url_var->get(), expected);

        app->preview_video();
        QVERIFY2(!dialogs_->texts("information").contains("Paste a YouTube URL first."),
                 qPrintable(dialogs_->texts("information").join(" | ")));
        // Compared straight after the call, so the status, like the saved link below, must be set
        // by the time preview_video returns.
        QCOMPARE(app->vars().status_var->get(), QString("Fetching video details..."));
        QCOMPARE(saved_settings().last_used_url, expected);

        app->start_download();
        // Stricter than the check after the preview: no information message at all may have
        // appeared since the test began.
        QVERIFY(dialogs_->texts("information").isEmpty());
        QVERIFY(app->current_download());
        QCOMPARE(app->current_download()->url, expected);
        QCOMPARE(saved_settings().last_used_url, expected);
    }

    void folder_box_edit_reaches_the_download() {
        auto app = make_app();
        const QString folder = dir_->filePath("chosen by voice");
        QAccessibleEditableTextInterface* text = editable(app->ui().destination_entry);
        QVERIFY(text);
        // The range runs to the current length, so the default folder is replaced whatever its
        // text is.
        text->replaceText(0, app->ui().destination_entry->text().size(), folder);
        QCOMPARE(app->vars().destination_var->get(), folder);
        // The link goes straight into the bound value, as only the folder is entered through
        // accessibility here.
        app->vars().url_var->set("https://youtu.be/abcdefghijk");
        app->start_download();
        QVERIFY(app->current_download());
        QCOMPARE(app->current_download()->destination, folder);
        QCOMPARE(saved_settings().download_path, folder);
    }

    // A list entry selected through the accessible list (what AT-SPI's selection does) is a choice:
    // the bound value follows, the list's command runs (MP3 disables the resolution list), the
    // download uses it and the settings hold it.
    void list_choice_through_accessibility_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("how"); // "select row" (table) or "toggle" (the cell's action)
        QTest::newRow("format by row selection") << "format"
                                                 << "MP3 Audio"
                                                 << "select row";
        QTest::newRow("format by cell toggle") << "format"
                                               << "MP3 Audio"
                                               << "toggle";
        QTest::newRow("resolution by row selection") << "resolution"
                                                     << "360p"
                                                     << "select row";
        QTest::newRow("speed by cell toggle") << "speed"
                                              << "Unlimited"
                                              << "toggle";
        QTest::newRow("theme by row selection") << "theme"
                                                << "gamer"
                                                << "select row";
    }
    void list_choice_through_accessibility() {
        QFETCH(QString, list);
        QFETCH(QString, choice);
        QFETCH(QString, how);
        auto app = make_app();
        // Keyed by the "list" column of the data rows. A new row needs an entry here and in the
        // lookups below, because value() gives null pointers for an unknown key.
        const QHash<QString, std::pair<QComboBox*, BoundText*>> lists = {
            {"format", {app->ui().format_combo, app->vars().format_var}},
            {"resolution", {app->ui().resolution_combo, app->vars().resolution_var}},
            {"speed", {app->ui().speed_combo, app->vars().speed_var}},
            {"theme", {app->ui().theme_combo, app->vars().theme_var}}};
        auto [combo, bound] = lists.value(list);
        // The choice must differ from the starting value, or the comparisons below would pass even
        // if the selection did nothing.
        QVERIFY(bound->get() != choice);
        const int row = accessible_row(combo, choice);
        QVERIFY(row >= 0);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(combo)->child(0);
        if (how == "select row") {
            // The pop-up is closed here, which is what makes selecting a row a choice. With the
            // pop-up open the same call only moves the highlight, as the last test shows.
            QVERIFY(table->tableInterface()->selectRow(row));
        } else {
            QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
            QVERIFY(cell->actionInterface());
            // Checked first because doAction returns nothing, so a missing action would otherwise
            // only show up as a wrong value later.
            QVERIFY(
                cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        QCOMPARE(combo->currentText(), choice);
        QCOMPARE(bound->get(), choice);
        QCOMPARE(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Value), choice);

        if (list == "theme") {
            QCOMPARE(app->settings().theme_profile, choice); // change_theme ran and saved it
        } else {
            // After "MP3 Audio" the resolution list must be disabled. The resolution and speed
            // rows leave the format at "MP4 Video", so there it must still be enabled.
            QCOMPARE(app->ui().resolution_combo->isEnabled(), app->vars().format_var->get() != "MP3 Audio");
            app->vars().url_var->set("https://youtu.be/abcdefghijk");
            app->start_download();
            QVERIFY(app->current_download());
            // Format and resolution are read from the started download, the speed from its bound
            // value after the start.
            const QHash<QString, QString> used = {{"format", app->current_download()->file_mode},
                                                  {"resolution", app->current_download()->resolution},
                                                  {"speed", app->vars().speed_var->get()}};
            QCOMPARE(used.value(list), choice);
        }
        // Read last, when the download has started or, for the theme, when the change alone should
        // have saved it.
        const AppSettings saved = saved_settings();
        const QHash<QString, QString> stored = {{"format", saved.preferred_format},
                                                {"resolution", saved.preferred_resolution},
                                                {"speed", saved.speed_label},
                                                {"theme", saved.theme_profile}};
        QCOMPARE(stored.value(list), choice);
    }

    // Moving the highlight in the open pop-up is not a choice: only Enter or a click chooses.
    void highlight_in_the_open_popup_is_not_a_choice() {
        auto app = make_app();
        app->ui().format_combo->showPopup();
        // The selection has to wait until the list is really visible, since an open pop-up is the
        // condition under test.
        QVERIFY(QTest::qWaitFor([&] { return app->ui().format_combo->view()->isVisible(); }, 5000));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(app->ui().format_combo)->child(0);
        QVERIFY(table->tableInterface()->selectRow(accessible_row(app->ui().format_combo, "MP3 Audio")));
        QCOMPARE(app->vars().format_var->get(), QString("MP4 Video"));
        app->ui().format_combo->hidePopup();
        // Checked again after closing, so a highlight taken over as the choice on closing would
        // fail too.
        QCOMPARE(app->vars().format_var->get(), QString("MP4 Video"));
        QCOMPARE(app->ui().format_combo->currentText(), QString("MP4 Video"));
    }
};

QTEST_MAIN(TestAssistiveInput)
#include "test_assistive_input.moc"
