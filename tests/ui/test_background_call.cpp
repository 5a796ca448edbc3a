/*
 * Checks how work on a worker thread hands its results back to the thread of a receiver object.
 * run_in_background passes its answer callback a BackgroundOutcome, whose get() returns the value
 * or throws the work's exception, while WindowThreadRelay lets a worker post calls itself. The
 * receivers live on the test's thread, so answers arrive only while its event loop runs, which the
 * QTRY macros and qWait see to.
 */
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/background_call.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace vexlo;

class TestBackgroundCall : public QObject {
    Q_OBJECT
private slots:
    void answers_arrive_on_the_window_thread() {
        QObject receiver;
        QThread* worker_thread = nullptr;
        QThread* answer_thread = nullptr;
        std::optional<int> value;
        QString failure;
        run_in_background<int>(
            &receiver,
            [&] {
                worker_thread = QThread::currentThread();
                return 42;
            },
            [&](const BackgroundOutcome<int>& outcome) {
                answer_thread = QThread::currentThread();
                value = outcome.get();
            });
        run_in_background<int>(
            &receiver, []() -> int { throw std::runtime_error("ffprobe is missing"); },
            [&](const BackgroundOutcome<int>& outcome) {
                try {
                    outcome.get();
                } catch (const std::exception& e) {
                    failure = QString::fromUtf8(e.what());
                }
            });
        // Waits for both answers, as the two calls may finish in either order.
        QTRY_VERIFY(value.has_value() && !failure.isEmpty());
        QCOMPARE(*value, 42);
        QCOMPARE(failure, QString("ffprobe is missing"));
        QVERIFY(worker_thread != nullptr && worker_thread != QThread::currentThread());
        QCOMPARE(answer_thread, QThread::currentThread());
    }

    void a_receiver_that_is_gone_gets_nothing() {
        auto* receiver = new QObject;
        std::atomic<bool> release{false};
        bool answered = false;
        run_in_background<int>(
            receiver,
            [&] {
                while (!release.load())
                    QThread::msleep(2);
                return 1;
            },
            [&](const BackgroundOutcome<int>&) { answered = true; });
        // The worker is still held by release, so the receiver is certain to be gone before the
        // work returns.
        delete receiver; // a window closed while its work runs
        release.store(true);
        QTRY_COMPARE(running_workers(), 0);
        QTest::qWait(50); // the posted call, if any, has run by now
        QVERIFY(!answered);
    }

    void posts_from_a_worker_keep_their_order() {
        QObject receiver;
        const WindowThreadRelay relay(&receiver);
        QList<int> seen;
        // seen needs no lock: the worker only posts, and the appends run on the receiver's thread.
        start_worker([relay, &seen] {
            for (int i = 0; i < 200; ++i)
                relay.post([&seen, i] { seen << i; });
        });
        QTRY_COMPARE(seen.size(), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(seen[i], i);
    }
};

QTEST_MAIN(TestBackgroundCall)
#include "test_background_call.moc"
