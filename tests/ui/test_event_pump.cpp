// The event pump over the main window's controllers, with no main window: the records the workers
// post are handled on this thread, in order, one poll at a time, and the pump sleeps when nothing
// can arrive.

#include "library_fixture.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/event_pump.h"

#include <QTest>

#include <future>
#include <thread>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The controllers and a pump wired as the window wires them: log lines go to the rig's log.
struct PumpRig {
    LibraryFixture fixture;
    MainParts main{fixture};
    int polls = 0;
    qint64 clock_ms = 0; // the pump's clock, moved by hand: time passes only where a test says
    EventPump pump{EventPumpParts{main.parts.queue, main.downloads, main.flow, main.parts.guard,
                                  [this](const QStringList& lines) { main.log << lines; },
                                  [this] { ++polls; }, [this] { return clock_ms; }}};
    const EventQueuePtr& queue() const { return main.parts.queue; }
};

EngineEvent metadata(const QString& url) {
    PreviewMetadata meta;
    meta.url = url;
    return EngineEvent::metadata(meta);
}

} // namespace

class TestEventPump : public QObject {
    Q_OBJECT

private slots:
    void one_poll_handles_everything_in_order() {
        PumpRig rig;
        QVERIFY(rig.pump.scheduled()); // armed from the start
        for (int i = 0; i < 10; ++i)
            rig.queue()->post(i == 4 ? EngineEvent::named("no such kind") : metadata(QString("u%1").arg(i)));
        rig.queue()->post(EngineEvent::error("first", ErrorSource::Download));
        rig.queue()->post(EngineEvent::error("second", ErrorSource::Download));
        QStringList seen_when_boxed;
        rig.fixture.dialogs->on_call = [&](const ScriptedDialogs::Call&) {
            seen_when_boxed << rig.main.preview.metadata().url;
        };
        rig.pump.poll();
        QCOMPARE(rig.polls, 1);
        QVERIFY(rig.queue()->empty());
        QCOMPARE(rig.main.preview.metadata().url, QString("u9"));
        QCOMPARE(rig.fixture.dialogs->texts("error"), (QStringList{"first", "second"}));
        QCOMPARE(seen_when_boxed, (QStringList{"u9", "u9"})); // boxes came after the earlier records
        QVERIFY(rig.pump.scheduled());
    }

    void failing_handler_does_not_stop_the_pump() {
        PumpRig rig;
        bool thrown = false;
        rig.fixture.dialogs->on_call = [&](const ScriptedDialogs::Call& call) {
            if (call.text == "boom" && !thrown) {
                thrown = true;
                throw std::runtime_error("the box could not open");
            }
        };
        rig.queue()->post(EngineEvent::error("boom", ErrorSource::Download));
        rig.queue()->post(EngineEvent::log("after the failure"));
        rig.pump.poll();
        QCOMPARE(rig.main.parts.guard.failures,
                 QStringList{"Handling the \"error\" update: the box could not open"});
        QCOMPARE(rig.main.log.mid(rig.main.log.size() - 2), (QStringList{"boom", "after the failure"}));
        QVERIFY(rig.pump.scheduled());
        // The timer really fires again: a record posted now is handled without a manual poll.
        rig.queue()->post(metadata("later"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.main.preview.metadata().url, QString("later"), 2000);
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
        PumpRig rig;
        rig.pump.poll();
        QVERIFY(rig.pump.sleeping());
        QVERIFY(rig.pump.scheduled());
        auto post = [queue = rig.queue()] {
            for (const char* line : {"first", "second", "third"})
                queue->post(EngineEvent::log(line));
        };
        if (from_another_thread)
            std::thread(post).join();
        else
            post();
        QTRY_COMPARE_WITH_TIMEOUT(rig.main.log, (QStringList{"first", "second", "third"}), 2000);
        QVERIFY(rig.queue()->empty());
        // Handled, the pump goes back to sleep.
        QTRY_VERIFY_WITH_TIMEOUT(rig.pump.sleeping(), 2000);
    }

    // The interval runs from the end of one poll to the start of the next: a post that wakes the
    // pump is handled as soon as its wake call runs when the last poll ended an interval ago or
    // more, and else when the rest of the interval has passed, never sooner.
    void a_woken_pump_keeps_the_interval_from_the_last_poll_data() {
        QTest::addColumn<qint64>("since_last_poll");
        QTest::addColumn<int>("wait");
        QTest::newRow("posted as the poll ended") << qint64(0) << EventPump::INTERVAL_MS;
        QTest::newRow("posted 40 ms after") << qint64(40) << EventPump::INTERVAL_MS - 40;
        QTest::newRow("posted 1 ms before the interval ends") << qint64(EventPump::INTERVAL_MS - 1) << 1;
        QTest::newRow("posted as the interval ends") << qint64(EventPump::INTERVAL_MS) << 0;
        QTest::newRow("posted long after") << qint64(60000) << 0;
    }
    void a_woken_pump_keeps_the_interval_from_the_last_poll() {
        QFETCH(qint64, since_last_poll);
        QFETCH(int, wait);
        PumpRig rig;
        rig.clock_ms = 1000;
        rig.pump.poll();
        QVERIFY(rig.pump.sleeping());
        const int polls = rig.polls;
        rig.clock_ms += since_last_poll;
        rig.queue()->post(EngineEvent::log("woke the pump"));
        QCoreApplication::sendPostedEvents(); // runs the wake call, and no timer
        if (wait == 0) {
            QCOMPARE(rig.polls, polls + 1);
            QCOMPARE(rig.main.log, QStringList{"woke the pump"});
            QVERIFY(rig.pump.sleeping());
            return;
        }
        QCOMPARE(rig.polls, polls);
        QVERIFY(rig.main.log.isEmpty());
        QVERIFY(!rig.pump.sleeping());
        QCOMPARE(rig.pump.armed_wait_ms(), wait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.main.log, QStringList{"woke the pump"}, 2000);
        QCOMPARE(rig.polls, polls + 1);
    }

    // While a worker runs the pump polls on its interval (the worker may post at any time), and
    // it sleeps once the worker has ended and its records are handled.
    void a_running_worker_keeps_the_pump_polling() {
        PumpRig rig;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        start_worker([queue = rig.queue(), released] {
            released.wait();
            queue->post(EngineEvent::log("from the worker"));
        });
        rig.pump.poll();
        QVERIFY(!rig.pump.sleeping());
        QVERIFY(rig.pump.scheduled());
        const int polls = rig.polls;
        QTest::qWait(3 * EventPump::INTERVAL_MS);
        QVERIFY(!rig.pump.sleeping()); // polled and re-armed, the worker still running
        QVERIFY(rig.polls > polls);
        release.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(rig.main.log, QStringList{"from the worker"}, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.pump.sleeping(), 2000);
    }

    // Stopped (the window closes), the pump polls no more, and a record posted then wakes nothing;
    // a poll under way ends after the record that stopped it.
    void a_stopped_pump_stays_stopped() {
        PumpRig rig;
        rig.fixture.dialogs->on_call = [&](const ScriptedDialogs::Call&) { rig.pump.stop(); };
        rig.queue()->post(EngineEvent::error("closing", ErrorSource::Download));
        rig.queue()->post(metadata("never"));
        rig.pump.poll();
        QVERIFY(!rig.pump.scheduled());
        QCOMPARE(rig.main.preview.metadata().url, QString());
        rig.queue()->post(EngineEvent::log("late"));
        QTest::qWait(3 * EventPump::INTERVAL_MS);
        QVERIFY(!rig.pump.scheduled());
        QVERIFY(!rig.main.log.contains("late"));
    }
};

QTEST_MAIN(TestEventPump)
#include "test_event_pump.moc"
