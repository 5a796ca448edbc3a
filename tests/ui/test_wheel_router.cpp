/*
 * Checks how wheel turns become scrolling: first the conversion of an angle or a button number
 * into steps, then the routing of real wheel events. The router is installed as a filter on the
 * application, so it sees an event sent to a button inside a registered scope and scrolls that
 * scope's list instead. A turn outside the scope moves nothing, and a deleted scope leaves the
 * router at a later event.
 */
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/history_view.h"
#include "vexlo/ui/main_window/wheel_router.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace vexlo;

class TestWheelRouter : public QObject {
    Q_OBJECT
private slots:
    void wheel_steps_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("steps");
        QTest::newRow("+120") << 120 << 0 << -1;
        QTest::newRow("-240") << -240 << 0 << 2;
        QTest::newRow("+60") << 60 << 0 << -1;
        QTest::newRow("-60") << -60 << 0 << 1;
        // Positive steps scroll down. Whole notches of 120 count and the rest is cut off, so 359
        // gives 2 rather than 3, yet a turn below one notch, such as 60, still gives one step.
        QTest::newRow("+359") << 359 << 0 << -2;
        QTest::newRow("button 4") << 0 << 4 << -1;
        QTest::newRow("button 5") << 0 << 5 << 1;
        QTest::newRow("nothing") << 0 << 1 << 0;
    }
    void wheel_steps() {
        QFETCH(int, delta);
        QFETCH(int, button);
        QFETCH(int, steps);
        QCOMPARE(WheelRouter::_mousewheel_steps(delta, button), steps);
    }

    void wheel_routing() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* scope = new QWidget(&window);
        auto* scope_layout = new QVBoxLayout(scope);
        auto* list = new HistoryList(
            dashboard_card_buttons(), [] { return CardPalette{}; }, {}, scope);
        auto* button = new QPushButton("inside", scope);
        scope_layout->addWidget(list);
        scope_layout->addWidget(button);
        auto* outside = new QPushButton("outside", &window);
        layout->addWidget(scope);
        layout->addWidget(outside);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<DownloadRecord> many;
        for (int i = 0; i < 50; ++i)
            many << DownloadRecord(QString("Video %1").arg(i), "https://youtu.be/x", "/v.mp4",
                                   "2026-12-16 10:11:12");
        list->set_entries(many, QList<bool>(50, false));
        // Lets the list lay itself out; a scroll bar without a range would hold its value at 0.
        QApplication::processEvents();

        WheelRouter router;
        qApp->installEventFilter(&router);
        router.register_mousewheel_scope(scope, list->view());
        router.register_mousewheel_scope(scope, list->view());
        QCOMPARE(router.scopes().size(), 1);

        QScrollBar* bar = list->view()->verticalScrollBar();
        // One step is a tenth of the visible height, so -240 moves down two units and +120 back up
        // one.
        const int unit = list->view()->viewport()->height() / 10;
        const auto turn = [](QWidget* target, int delta) {
            const QPoint local = target->rect().center();
            QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        turn(button, -240);
        QCOMPARE(bar->value(), 2 * unit);
        turn(button, 120);
        QCOMPARE(bar->value(), unit);
        turn(outside, -120); // outside every scope: the list stays
        QCOMPARE(bar->value(), unit);
        // This also deletes the list and its view, so bar and list must not be used after it.
        delete scope; // a dead scope is dropped at the next event
        turn(outside, -120);
        QCOMPARE(router.scopes().size(), 0);
    }
};

QTEST_MAIN(TestWheelRouter)
#include "test_wheel_router.moc"
