// Cancelling from the main window, with the real yt-dlp at a capped speed: Tools > "Cancel
// download" and Esc, what the window shows afterwards, that the job's late records change
// nothing, and that closing the window during a download takes its partial files with it.
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Hidden and system files are listed too, so a leftover temporary file cannot escape the exact
// comparisons below. Sorting by name makes the result comparable with a fixed list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Running processes whose command line mentions `text`.
int processes_mentioning(const QString& text) {
    int found = 0;
    // Command lines in /proc are raw bytes, so the text is first encoded the way file names are
    // passed to a process.
    const QByteArray wanted = QFile::encodeName(text);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Only the numbered folders in /proc are processes; names such as "self" or "sys" do not
        // parse and are skipped.
        entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = read_all("/proc/" + entry + "/stat");
        // The process name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the search runs from the end. In "12 (a) b) S 1" the last parenthesis is
        // the one before the state letter, which follows two characters on. Z marks a process that
        // has ended but was not yet collected by its parent; it does not count as running.
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        if (read_all("/proc/" + entry + "/cmdline").contains(wanted))
            ++found;
    }
    return found;
}

} // namespace

// Drives the real window against a local server. The server lives for the whole run, while each
// test gets a new temporary folder and new scripted dialogs from init(). The window is a local
// variable of the test, so it is gone before cleanup() runs.
class TestCancelWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // Holds the app, engine, local and downloads folders of one test; replacing it in init()
    // deletes the previous test's files.
    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window, so that a test can see afterwards whether a dialog was asked for.
    std::shared_ptr<ScriptedDialogs> dialogs_;

    QString downloads() const { return dir_->filePath("downloads"); }
    // yt-dlp writes to a .part file until a download is complete. The name follows the output
    // template seen in cleanup(), with "large" as both title and id.
    QString part() const { return downloads() + "/large [large].mp4.part"; }

    // The progress card's texts of the window as make_app() gave it, before any download.
    QStringList idle_card_;

    static QStringList card_texts(VexloApp& app) {
        return {app.vars().progress_var->get(), app.vars().timing_var->get(), app.ui().stats_label->text(),
                QString::number(app.ui().progress_bar->value())};
    }

    // QVERIFY cannot be used in a function that returns a value, so a window that never appears is
    // reported as null and each caller checks for it.
    std::unique_ptr<VexloApp> make_app() {
        auto app = make_window(dir_->filePath("app"), dialogs_, dir_->filePath("engine"));
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            return nullptr;
        // Taken before any download, as the reference that check_cancelled() compares the card
        // with.
        idle_card_ = card_texts(*app);
        return app;
    }

    // Starts the large file at 2 Mbps and waits until its bytes arrive.
    static bool start_capped(VexloApp& app, const QString& link, const QString& folder, const QString& part) {
        app.vars().url_var->set(link);
        app.vars().destination_var->set(folder);
        app.vars().speed_var->set("2 Mbps");
        // As after a preview of the link: no details fetch runs beside the job.
        PreviewMetadata preview;
        preview.url = link;
        preview.title = "Large";
        app.handle_event(EngineEvent::metadata(preview));
        app.start_download();
        // The first check fails at once if the start was refused, instead of after the 60 seconds.
        // The wait needs both bytes on disk and a moved bar, so a later reset to 0 is a real
        // change.
        return app.download_in_progress() &&
               QTest::qWaitFor(
                   [&] { return QFileInfo(part).size() > 0 && app.ui().progress_bar->value() > 0; }, 60000);
    }

    // `others` is the complete expected listing of the downloads folder, not just files that must
    // be there. A failed check returns from this helper only; the calling test goes on.
    void check_cancelled(VexloApp& app, const QStringList& others) {
        // Nothing is waited for here: the status, the file removal and the end of yt-dlp must all
        // be done when the cancelling call returns.
        QCOMPARE(app.vars().status_var->get(), QString("Download cancelled."));
        QCOMPARE(app.ui().progress_bar->value(), 0);
        // Nothing of the cancelled job's progress stays on the card.
        QCOMPARE(card_texts(app), idle_card_);
        QVERIFY(app.ui().download_button->isEnabled());
        QVERIFY(!app.download_in_progress());
        QCOMPARE(app.ui().log_text->toPlainText().split('\n', Qt::SkipEmptyParts).last(),
                 QString("Download cancelled. Removed its partial files: large [large].mp4.part"));
        QCOMPARE(entries(downloads()), others);
        // yt-dlp gets the downloads folder in its output template, so its command line would
        // mention the folder if it were still running.
        QCOMPARE(processes_mentioning(downloads()), 0);
        // The job's late records change nothing.
        const QString log = app.ui().log_text->toPlainText();
        // qWait keeps the event loop running, so records still queued are delivered during the
        // pause; a plain sleep would hold them back and prove nothing.
        QTest::qWait(1500);
        QCOMPARE(app.vars().status_var->get(), QString("Download cancelled."));
        QCOMPARE(app.ui().progress_bar->value(), 0);
        QCOMPARE(card_texts(app), idle_card_);
        QCOMPARE(app.ui().log_text->toPlainText(), log);
        QVERIFY(app.library().entries().isEmpty());
        QVERIFY(app.storage().load_history().isEmpty());
        QVERIFY(dialogs_->calls.isEmpty());
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/large.mp4", large_mp4(), "video/mp4");
        // The stalled file sends its first 4096 bytes and then goes quiet with the connection
        // open, which gives a download that neither ends nor fails by itself.
        Route stalled;
        stalled.content_type = "video/mp4";
        stalled.body = read_all(sample_mp4());
        stalled.stall = true;
        stalled.send_bytes = 4096;
        server_->add("/media/stalled.mp4", stalled);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(downloads());
        // A file that is not the job's, to show that cancelling removes only what the download
        // made.
        write_all(downloads() + "/notes.txt", "mine");
        link_engine_tools(dir_->filePath("engine"));
        // Set before a window is made, so that what the program keeps under this folder lands in
        // the temporary one.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // Runs after a failed test too, when yt-dlp may still be working; it is found by the output
    // template it was given.
    void cleanup() { kill_processes_with_argument(downloads() + "/%(title).180B [%(id)s].%(ext)s"); }

    void nothing_to_cancel() {
        auto app = make_app();
        QVERIFY(app);
        QAction* cancel = menu_entry(app.get(), "Cancel download", "Tools");
        QVERIFY(cancel);
        // The entry is enabled even with no download, so the command itself has to answer that
        // there is nothing to cancel.
        QVERIFY(cancel->isEnabled());
        const QString progress = app->vars().progress_var->get();
        cancel->trigger();
        QCOMPARE(app->vars().status_var->get(), QString("No download is running."));
        QCOMPARE(app->vars().progress_var->get(), progress);
        QVERIFY(app->ui().download_button->isEnabled());
        QVERIFY(dialogs_->calls.isEmpty());
        // Esc with no download running does nothing at all.
        app->vars().status_var->set("Ready to download.");
        // The status was set to another text first: if Esc ran the cancel command, "No download is
        // running." would replace it and show.
        QTest::keyClick(app->ui().url_entry, Qt::Key_Escape);
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download."));
    }

    void the_menu_entry_sits_after_start_download() {
        auto app = make_app();
        QVERIFY(app);
        QAction* start = menu_entry(app.get(), "Start download", "Tools");
        QVERIFY(start);
        const QList<QAction*> actions =
            start->associatedObjects().isEmpty()
                ? QList<QAction*>{}
                : qobject_cast<QWidget*>(start->associatedObjects().first())->actions();
        // The order is read from the widget that holds the start entry, and the bounds are checked
        // before the next entry is taken.
        const qsizetype at = actions.indexOf(start);
        QVERIFY(at >= 0 && at + 1 < actions.size());
        QCOMPARE(actions[at + 1]->text(), QString("Cancel download"));
    }

    void cancel_from_the_tools_menu() {
        auto app = make_app();
        QVERIFY(app);
        QVERIFY(start_capped(*app, server_->url("/media/large.mp4"), downloads(), part()));
        QVERIFY(trigger_menu_entry(app.get(), "Cancel download", "Tools"));
        check_cancelled(*app, {"notes.txt"});
        // A new download can start at once.
        QVERIFY(start_capped(*app, server_->url("/media/large.mp4"), downloads(), part()));
        QVERIFY(trigger_menu_entry(app.get(), "Cancel download", "Tools"));
        QCOMPARE(app->vars().status_var->get(), QString("Download cancelled."));
        // The exact list shows that the second job's partial file went as well.
        QCOMPARE(entries(downloads()), QStringList{"notes.txt"});
    }

    void cancel_with_escape() {
        auto app = make_app();
        QVERIFY(app);
        QVERIFY(start_capped(*app, server_->url("/media/large.mp4"), downloads(), part()));
        app->ui().url_entry->setFocus();
        // The key goes to the focused address field, so the shortcut must work while the user is
        // typing there.
        QTest::keyClick(app->ui().url_entry, Qt::Key_Escape);
        check_cancelled(*app, {"notes.txt"});
    }

    // A download whose yt-dlp prints nothing (the server stopped sending) is reported once per
    // silence, in the status line and the log; it goes on until cancelled.
    void a_silent_download_is_reported_and_goes_on() {
        auto app = make_app();
        QVERIFY(app);
        // Shortened for the test. Both expected texts below contain "3 s", so they change with
        // this value.
        app->downloads().set_silence_interval_ms(3000);
        const QString link = server_->url("/media/stalled.mp4");
        app->vars().url_var->set(link);
        app->vars().destination_var->set(downloads());
        PreviewMetadata preview;
        preview.url = link;
        preview.title = "Stalled";
        app->handle_event(EngineEvent::metadata(preview));
        app->start_download();
        const QString notice("No progress for 3 s — Tools > Cancel download stops it.");
        QTRY_COMPARE_WITH_TIMEOUT(app->vars().status_var->get(), notice, 30000);
        QVERIFY(app->download_in_progress());
        const QString line = "yt-dlp has printed nothing for 3 s; the download goes on: " + link;
        QCOMPARE(app->ui().log_text->toPlainText().count(line), 1);
        // The silence goes on: no second report.
        QTest::qWait(4000);
        // The 4 second wait is longer than the 3 second interval, so a report repeated at each
        // interval would be counted twice by now.
        QCOMPARE(app->ui().log_text->toPlainText().count(line), 1);
        QVERIFY(app->download_in_progress());
        QVERIFY(trigger_menu_entry(app.get(), "Cancel download", "Tools"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->download_in_progress(), 20000);
        QCOMPARE(app->vars().status_var->get(), QString("Download cancelled."));
    }

    // Closing the window during a download ends yt-dlp and removes the job's partial file; the
    // folder's other files stay.
    void closing_removes_the_partial_files() {
        const QString app_root = dir_->filePath("app");
        write_all(app_root + "/keep.txt", "kept");
        // The window is run and closed by a helper that reports whether the run finished, crashed
        // and with which exit code. The link, the kind of work and the closing delay of 6000 ms go
        // to it as named values.
        const ClosingRun run =
            run_close_during_work(dir_->filePath("local"), app_root, dir_->filePath("engine"),
                                  {{"VEXLO_TEST_URL", server_->url("/media/stalled.mp4")},
                                   {"VEXLO_TEST_WORK", "download"},
                                   {"VEXLO_TEST_CLOSE_MS", "6000"}});
        QVERIFY(run.finished);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(entries(app_root), QStringList{"keep.txt"});
        QCOMPARE(read_all(app_root + "/keep.txt"), QByteArray("kept"));
        QCOMPARE(processes_mentioning(app_root), 0);
        // Without a request the window would have closed before the download began, and the empty
        // folder would prove nothing.
        QVERIFY(server_->hits("/media/stalled.mp4") >= 1);
    }
};

QTEST_MAIN(TestCancelWindow)
#include "test_cancel_window.moc"
