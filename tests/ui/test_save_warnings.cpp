// What the user is told when a file cannot be saved, over scripted dialogs and no main window.
#include "scripted_dialogs.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/save_warnings.h"

#include <QTest>
#include <QWidget>

#include <stdexcept>

using namespace vexlo;
using namespace vexlo::test;

using File = SaveWarnings::File;
Q_DECLARE_METATYPE(File)

class TestSaveWarnings : public QObject {
    Q_OBJECT

private slots:
    void a_failure_is_told_once_until_a_save_works_data() {
        QTest::addColumn<File>("file");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("box");
        QTest::newRow("settings") << File::Settings << "Settings were not saved."
                                  << "Your settings could not be saved. They stay in use until the program "
                                     "closes.\n\n";
        QTest::newRow("options") << File::Options << "Options were not saved."
                                 << "Your options could not be saved. They stay in use until the program "
                                    "closes.\n\n";
        QTest::newRow("library")
            << File::History << "The download library was not saved."
            << "The download library could not be saved. Its entries stay in this window "
               "and are saved with the next change.\n\n";
        QTest::newRow("queue") << File::Queue << "The download queue was not saved."
                               << "The download queue could not be saved. Its items stay in this window and "
                                  "are saved with the next change.\n\n";
    }
    void a_failure_is_told_once_until_a_save_works() {
        QFETCH(File, file);
        QFETCH(QString, status);
        QFETCH(QString, box);
        ScriptedDialogs dialogs;
        QWidget window;
        QStringList statuses;
        SaveWarnings warnings(dialogs, &window, [&](const QString& text) { statuses << text; });
        const auto failing = [] { throw StorageError("disk full: /data/file.json"); };
        int saves = 0;
        const auto working = [&] { ++saves; };

        QVERIFY(warnings.persist(file, working));
        QCOMPARE(saves, 1);
        QVERIFY(statuses.isEmpty());
        QVERIFY(dialogs.calls.isEmpty());

        // The first failure: the status line and a box over the main window, with the reason.
        QVERIFY(!warnings.persist(file, failing));
        QCOMPARE(statuses, QStringList{status});
        QCOMPARE(dialogs.texts("error"), QStringList{box + "disk full: /data/file.json"});
        QCOMPARE(dialogs.calls[0].title, QString("Vexlo Video downloader"));
        QCOMPARE(dialogs.calls[0].parent, &window);
        QVERIFY(warnings.warned(file));

        // Again, and as the outcome of a save made elsewhere: the status line only.
        QVERIFY(!warnings.persist(file, failing));
        warnings.outcome(file, "still full");
        QCOMPARE(statuses, (QStringList{status, status, status}));
        QCOMPARE(dialogs.calls.size(), 1);

        // A save that works, made here or elsewhere: the next failure is told in a box again.
        warnings.outcome(file, QString());
        QVERIFY(!warnings.warned(file));
        QVERIFY(!warnings.persist(file, failing));
        QCOMPARE(dialogs.calls.size(), 2);
        QVERIFY(warnings.persist(file, working));
        QVERIFY(!warnings.warned(file));
        QCOMPARE(statuses.size(), 4);
    }

    // Each file is told on its own; a failure other than the store's passes on untold.
    void files_are_told_apart_and_other_failures_pass_on() {
        ScriptedDialogs dialogs;
        QStringList statuses;
        SaveWarnings warnings(dialogs, nullptr, [&](const QString& text) { statuses << text; });
        warnings.outcome(File::Settings, "no room");
        warnings.outcome(File::Queue, "no room");
        warnings.outcome(File::Settings, "no room");
        QCOMPARE(dialogs.calls.size(), 2);
        QVERIFY(warnings.warned(File::Settings));
        QVERIFY(warnings.warned(File::Queue));
        QVERIFY(!warnings.warned(File::Options));
        QVERIFY(!warnings.warned(File::History));
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 warnings.persist(File::Options, [] { throw std::logic_error("bug"); }));
        QCOMPARE(statuses.size(), 3);
        QVERIFY(!warnings.warned(File::Options));
    }
};

QTEST_MAIN(TestSaveWarnings)
#include "test_save_warnings.moc"
