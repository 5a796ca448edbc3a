/*
 * Drives the real main window through its event queue and checks what its pump does with the
 * records: their order, a handler that throws, sleeping when idle, polling beside a worker, and
 * shutting down. Each test gets a fresh temporary folder and scripted dialogs, builds the window
 * on them, posts records, and then either calls poll_events itself or lets the Qt event loop run
 * the pump. The results are read back from the window's variables, its log text and the recorded
 * dialog calls. The last test runs a separate process to time a close during work.
 */
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QPlainTextEdit>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

using namespace vexlo;
using namespace vexlo::test;

class TestEventPump : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window, so a test can script on_call and read the recorded texts while the
    // window uses the same object.
    std::shared_ptr<ScriptedDialogs> dialogs_;

    std::unique_ptr<VexloApp> make_app() { return make_window(dir_->filePath("app"), dialogs_); }

    // The url serves as a marker: preview_metadata() shows the last one handled, which tells how
    // far the pump has got.
    static EngineEvent metadata(const QString& url) {
        PreviewMetadata meta;
        meta.url = url;
        return EngineEvent::metadata(meta);
    }

private slots:
    // Qt Test runs this before every test function and data row. LOCALAPPDATA must point into the
    // new folder before a window is built, because the saved files are looked up below it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // Both files have to exist before make_app, as they are read during construction. The settings
    // hold no download folder, so the destination becomes the app folder.
    void start_up_reads_saved_choices_and_arms_the_poll() {
        QDir().mkpath(dir_->filePath("local/Vexlo Video downloader"));
        write_all(dir_->filePath("local/Vexlo Video downloader/settings.json"),
                  "{\"theme_profile\": \"gamer\", \"last_used_url\": \"https://youtu.be/a\", "
                  "\"speed_label\": \"9 Mbps\"}");
        write_all(dir_->filePath("local/Vexlo Video downloader/history.json"),
                  "[{\"title\": \"A\"}, {\"title\": \"B\"}]");
        auto app = make_app();
        QCOMPARE(app->windowTitle(), QString("Vexlo Video downloader " VEXLO_VERSION));
        QCOMPARE(app->minimumSize(), QSize(1320, 840));
        QCOMPARE(app->vars().theme_var->get(), QString("gamer"));
        QCOMPARE(app->vars().url_var->get(), QString("https://youtu.be/a"));
        QCOMPARE(app->vars().speed_var->get(), QString("2 Mbps")); // a label not offered falls back
        QCOMPARE(app->vars().destination_var->get(), QDir::toNativeSeparators(dir_->filePath("app")));
        QCOMPARE(app->library().entries().size(), 2);
        QCOMPARE(app->engine_dir(), QDir(dir_->filePath("app")).filePath("vendor/bin"));
        QVERIFY(app->poll_scheduled());
    }

    // The unknown kind sits at index 4, so reaching u9 proves that it is skipped without ending
    // the poll. A single poll must empty all 12 records.
    void one_poll_handles_everything_in_order() {
        auto app = make_app();
        for (int i = 0; i < 10; ++i)
            app->queue()->post(i == 4 ? EngineEvent::named("no such kind") : metadata(QString("u%1").arg(i)));
        app->queue()->post(EngineEvent::error("first", ErrorSource::Download));
        app->queue()->post(EngineEvent::error("second", ErrorSource::Download));
        QStringList seen_when_boxed;
        // Records which preview was current when each box opened; a box shown ahead of its turn
        // would see an earlier url than u9.
        dialogs_->on_call = [&](const ScriptedDialogs::Call&) {
            seen_when_boxed << app->preview_metadata().url;
        };
        app->poll_events();
        QVERIFY(app->queue()->empty());
        QCOMPARE(app->preview_metadata().url, QString("u9"));
        QCOMPARE(dialogs_->texts("error"), (QStringList{"first", "second"}));
        QCOMPARE(seen_when_boxed, (QStringList{"u9", "u9"})); // boxes came after the earlier records
        QVERIFY(app->poll_scheduled());
    }

    void failing_handler_does_not_stop_the_pump() {
        auto app = make_app();
        // Limits the throw to the first "boom" box, so the box that then reports the failure can
        // open and be recorded.
        bool thrown = false;
        dialogs_->on_call = [&](const ScriptedDialogs::Call& call) {
            if (call.text == "boom" && !thrown) {
                thrown = true;
                throw std::runtime_error("the box could not open");
            }
        };
        app->queue()->post(EngineEvent::error("boom", ErrorSource::Download));
        app->queue()->post(EngineEvent::log("after the failure"));
        app->poll_events();
        QVERIFY(app->vars().status_var->get().contains("the box could not open"));
        QVERIFY(dialogs_->texts("error").last().contains("the box could not open"));
        // The error's own log line is there although its box failed, and the record queued behind
        // it was handled in the same poll.
        QVERIFY(app->ui().log_text->toPlainText().endsWith("boom\nafter the failure\n"));
        QVERIFY(app->poll_scheduled());
        // The timer really fires again: a record posted now is handled without a manual poll.
        app->queue()->post(metadata("later"));
        QTRY_COMPARE_WITH_TIMEOUT(app->preview_metadata().url, QString("later"), 2000);
    }

    // With no worker and nothing queued the pump runs no timer; a record posted then, from the
    // window thread or another one, wakes it, and the records are handled in posting order.
    void an_idle_pump_sleeps_until_a_post_data() {
        QTest::addColumn<bool>("from_another_thread");
        QTest::newRow("posted on the window thread") << false;
        QTest::newRow("posted by another thread") << true;
    }
    void an_idle_pump_sleeps_until_a_post() {
        QFETCH(bool, from_another_thread);
        auto app = make_app();
        // Finds nothing to handle, which lets the pump go to sleep.
        app->poll_events();
        QVERIFY(app->pump_sleeping());
        // Still true while asleep: it says that the pump will answer a post, not that a timer is
        // running.
        QVERIFY(app->poll_scheduled());
        // Captures the queue and not the window, so the other thread touches no widget.
        auto post = [queue = app->queue()] {
            for (const char* line : {"first", "second", "third"})
                queue->post(EngineEvent::log(line));
        };
        if (from_another_thread)
            std::thread(post).join();
        else
            post();
        // Waiting here runs the event loop, so the post alone has to wake the pump; poll_events is
        // not called again.
        QTRY_VERIFY_WITH_TIMEOUT(app->ui().log_text->toPlainText().endsWith("first\nsecond\nthird\n"), 2000);
        QVERIFY(app->queue()->empty());
        // Handled, the pump goes back to sleep.
        QTRY_VERIFY_WITH_TIMEOUT(app->pump_sleeping(), 2000);
    }

    // While a worker runs the pump polls on its interval (the worker may post at any time), and
    // it sleeps once the worker has ended and its records are handled.
    void a_running_worker_keeps_the_pump_polling() {
        auto app = make_app();
        // Holds the worker until set_value. Should a check fail and return early, destroying the
        // promise also ends the wait, so the worker is not left blocked.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        start_worker([queue = app->queue(), released] {
            released.wait();
            queue->post(EngineEvent::log("from the worker"));
        });
        app->poll_events();
        QVERIFY(!app->pump_sleeping());
        QVERIFY(app->poll_scheduled());
        // Two intervals leave time for a timed poll to run, so the next check covers the re-armed
        // state and not just the first poll.
        QTest::qWait(2 * VexloApp::POLL_INTERVAL_MS);
        QVERIFY(!app->pump_sleeping()); // polled and re-armed, the worker still running
        release.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(app->ui().log_text->toPlainText().endsWith("from the worker\n"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(app->pump_sleeping(), 2000);
    }

    void close_saves_the_choices() {
        auto app = make_app();
        app->show();
        // Covers three cases: a plain value, a link whose surrounding spaces are trimmed, and a
        // blank destination that is saved as the app folder.
        app->vars().theme_var->set("neon");
        app->vars().url_var->set("  https://youtu.be/z  ");
        app->vars().destination_var->set("   ");
        app->on_close();
        QVERIFY(!app->isVisible());
        // Closing ends the pump altogether, unlike sleeping, where this stays true.
        QVERIFY(!app->poll_scheduled());
        // A second storage object reads the file back, so the checks see what reached the disk and
        // not the window's memory.
        AppStorage store("Vexlo Video downloader", dir_->filePath("app"));
        const AppSettings saved = store.load_settings("unused");
        QCOMPARE(saved.theme_profile, QString("neon"));
        QCOMPARE(saved.last_used_url, QString("https://youtu.be/z"));
        QCOMPARE(saved.download_path, QDir::toNativeSeparators(dir_->filePath("app")));
    }

    void unwritable_settings_tell_the_user_once() {
        auto app = make_app();
        // A directory at the file's path makes the write fail whatever the user's permissions are.
        QDir().mkpath(app->storage().settings_path); // a folder in the way
        app->vars().theme_var->set("gamer");
        app->save_defaults(true);
        app->save_defaults(true);
        QCOMPARE(dialogs_->texts("error").size(), 1);
        QVERIFY(dialogs_->texts("error").first().contains("settings.json"));
        QCOMPARE(app->settings().theme_profile, QString("gamer")); // kept in memory
    }

    void closing_during_a_probe_exits_promptly() {
        const QString engine = dir_->filePath("engine");
        link_engine_tools(engine, {"ffmpeg", "ffprobe", "ffplay"});
        // Stands in for a probe that outlasts the test: a close that waited for it would take
        // about 30 seconds, far over the 10-second limit checked below.
        write_script(engine, "yt-dlp", "sleep 30");
        const ClosingRun run = run_close_during_work(
            dir_->filePath("local"), dir_->filePath("app"), engine,
            {{"VEXLO_TEST_URL", "https://youtu.be/slow"}, {"VEXLO_TEST_CLOSE_MS", "500"}});
        QVERIFY(run.finished);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(run.elapsed_ms < 10000, qPrintable(QString::number(run.elapsed_ms)));
        // The folder is new for this test, so the file can only come from this run: the quick exit
        // still saved the settings.
        QVERIFY(QFileInfo::exists(dir_->filePath("local/Vexlo Video downloader/settings.json")));
    }
};

QTEST_MAIN(TestEventPump)
#include "test_event_pump.moc"
