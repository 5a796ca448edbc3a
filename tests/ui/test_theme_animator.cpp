// The theme's pulse on its own: the ticks, their timer and the rest while no watched window is on
// screen, over plain windows and no main window.
#include "library_fixture.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"

#include <QTest>
#include <QWidget>

#include <cmath>

using namespace vexlo;
using namespace vexlo::test;

class TestThemeAnimator : public QObject {
    Q_OBJECT

    RecordingGuard guard_;
    QString profile_name_ = QStringLiteral("normal");

    std::unique_ptr<ThemeAnimator> make() {
        return std::make_unique<ThemeAnimator>(
            [this]() -> const ThemeColors& { return profile_or_fallback(profile_name_); }, guard_);
    }

private slots:
    void cleanup() { QVERIFY(guard_.failures.isEmpty()); }

    void a_tick_advances_the_phase_and_rearms_one_timer() {
        auto animator = make();
        QVERIFY(!animator->job()); // absent until the first tick
        animator->restart();
        QVERIFY(animator->job());
        QVERIFY(animator->job()->isSingleShot());
        QCOMPARE(animator->job()->interval(), 90);
        QVERIFY(animator->job()->isActive());
        QCOMPARE(animator->phase(), 0.18);
        // Each tick paints the profile read at that tick, at the pulse of its phase.
        profile_name_ = "anime";
        const double before = animator->phase();
        animator->tick();
        QVERIFY(std::abs(animator->phase() - (before + 0.18)) < 1e-12);
        QVERIFY(std::abs(Theme::instance().pulse() - (std::sin(animator->phase()) + 1) / 2) < 1e-12);
        QCOMPARE(Theme::instance().profile(), *find_profile("anime"));
        QVERIFY(animator->job()->isActive());
        QCOMPARE(animator->findChildren<QTimer*>().count(animator->job()), 1);
        QCOMPARE(animator->findChildren<QTimer*>().size(), 1);
        // The phase stays within one turn.
        animator->set_phase(2 * M_PI - 0.05);
        animator->tick();
        QVERIFY(std::abs(animator->phase() - 0.13) < 1e-9);
        // And the timer really ticks on its own.
        const double now = animator->phase();
        QTRY_VERIFY_WITH_TIMEOUT(animator->phase() != now, 2000);
        // A restart goes back to the wave's start.
        animator->restart();
        QCOMPARE(animator->phase(), 0.18);
    }

    // With no watched window on screen the pulse arms no timer and its phase stands; the next
    // expose sets it going again.
    void the_pulse_rests_while_no_window_is_on_screen_data() {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }
    void the_pulse_rests_while_no_window_is_on_screen() {
        QFETCH(bool, minimise);
        auto animator = make();
        QWidget window;
        animator->watch(&window);
        animator->restart();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!animator->resting());
        QVERIFY(animator->job()->isActive());
        if (minimise)
            window.showMinimized();
        else
            window.hide();
        QTRY_VERIFY(animator->resting());
        QVERIFY(!animator->job()->isActive());
        const double still = animator->phase();
        QTest::qWait(4 * ThemeAnimator::TICK_MS);
        QCOMPARE(animator->phase(), still);
        window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!animator->resting());
        QTRY_VERIFY_WITH_TIMEOUT(animator->phase() != still, 2000);
    }

    // Any watched window on screen keeps the wave going; one that is destroyed counts no more.
    // Once stopped (the program closes), no window's change counts.
    void any_watched_window_keeps_it_going_until_stopped() {
        auto animator = make();
        QWidget main;
        auto* pop_up = new QWidget;
        animator->watch(&main);
        animator->watch(pop_up);
        animator->restart();
        main.show();
        pop_up->show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(QTest::qWaitForWindowExposed(pop_up));
        main.hide();
        QCoreApplication::processEvents();
        QVERIFY(!animator->resting());
        const double before = animator->phase();
        QTRY_VERIFY_WITH_TIMEOUT(animator->phase() != before, 2000);
        delete pop_up;
        QTRY_VERIFY(animator->resting());
        QVERIFY(!animator->job()->isActive());

        animator->stop();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCoreApplication::processEvents();
        QVERIFY(animator->resting());
        QVERIFY(!animator->job()->isActive());
    }
};

QTEST_MAIN(TestThemeAnimator)
#include "test_theme_animator.moc"
