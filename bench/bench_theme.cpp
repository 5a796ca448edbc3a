// The pulsing theme: cost of one animation tick with the window shown (including the repaint it
// causes), the processor share of the running animation, and the time to build the window.
#include "bench_util.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace vexlo;

namespace {

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Lets the event loop run for `seconds` and returns the share of one core it used, in percent.
double core_share(double seconds) {
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(int(seconds * 1000));
    return 100.0 * (cpu_seconds() - cpu_before) / (wall.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    AppOptions options;
    options.app_root = dir.path();

    bench_ms("build the main window and show it", 9, [&] {
        VexloApp window(options);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window, 5000);
        QCoreApplication::processEvents();
    });

    VexloApp window(options);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window, 5000);
    QTest::qWait(200);
    window.findChild<ThemeAnimator*>()->job()->stop();

    constexpr int TICKS = 200;
    const double batch = bench_ms("200 ticks, each with the repaint it causes", 5, [&] {
        for (int i = 0; i < TICKS; ++i) {
            window._animate_theme();
            QCoreApplication::processEvents();
        }
        window.findChild<ThemeAnimator*>()->job()->stop();
    });
    std::printf("  one tick with its repaint: %.3f ms (%d widgets asked to repaint)\n", batch / TICKS,
                Theme::instance().last_repaint_count());
    const double colours = bench_ms("200 ticks, colours only (window hidden)", 5, [&] {
        window.hide();
        for (int i = 0; i < TICKS; ++i)
            window._animate_theme();
        window.findChild<ThemeAnimator*>()->job()->stop();
        window.show();
    });
    std::printf("  one tick without a repaint: %.4f ms\n", colours / TICKS);

    window.show();
    window._restart_theme_animation();
    std::printf("running animation, window shown:  %.1f %% of one core\n", core_share(3.0));
    window.hide();
    std::printf("running animation, window hidden: %.1f %% of one core\n", core_share(2.0));
    std::fflush(stdout);
    return 0;
}
