// The player on a real X server (Xvfb) with the real ffplay:
// - "Play now" pressed on a dashboard card until ffplay's process has started and the player
//   window stands: wall time and this thread's processor time (ffplay's own start-up after its
//   exec is not in either figure);
// - the processor share of the idle program with the main window alone and with the player window
//   open after ffplay has finished, measured in alternation (A B B A ...) over the program's own
//   event loop, with the theme animation running as in the program.
// Without a display it starts itself again under xvfb-run.
#include "bench_util.h"
#include "fixtures.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/player_window/player_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace vexlo;

namespace {

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Percent of one core this program used while its event loop ran for `seconds`.
double idle_share(double seconds) {
    const double before = process_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (process_cpu_seconds() - before) / (wall.nsecsElapsed() / 1e9);
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void press_play_now(VexloApp& app) {
    QAbstractItemView* view = app.ui().history_list->view();
    const QRect item = view->visualRect(app.ui().history_list->model()->index(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      app.ui().history_list->delegate()->button_rect(item, 0).center());
}

} // namespace

int main(int argc, char** argv) {
    if (!run_on_an_x_server(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("SDL_AUDIODRIVER", "dummy"); // no sound device here; ffplay's window goes to the X server
    QApplication app(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    const QString app_root = dir.filePath("app");
    const QString engine = dir.filePath("engine");
    QDir().mkpath(app_root);
    test::link_engine_tools(engine, {"ffplay"});
    const QString clip = dir.filePath("clip.mp4");
    QFile::copy(test::sample_mp4(), clip); // two seconds
    AppStorage(APP_NAME, app_root)
        .save_history(
            {DownloadRecord("A clip of two seconds", "https://youtu.be/clip", clip, "2026-12-16 10:00:00")});
    AppOptions options;
    options.app_root = app_root;
    options.engine_dir = engine;

    VexloApp window(options);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window, 5000);
    settle(500);
    std::printf("X11 (%s), real ffplay, 2-second clip\n", qPrintable(qEnvironmentVariable("DISPLAY")));

    // "Play now" to ffplay started. Each run replaces the window of the run before, as a user's
    // second press does, and stops ffplay outside the timed part.
    constexpr int RUNS = 15;
    std::vector<double> wall_ms, cpu_ms;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer clock;
        const double cpu_before = thread_cpu_ms();
        clock.start();
        press_play_now(window);
        const double wall = clock.nsecsElapsed() / 1e6;
        const double cpu = thread_cpu_ms() - cpu_before;
        auto* player = qobject_cast<PlayerWindow*>(window.player_window());
        if (!player || !window.controller().player_running()) {
            std::printf("ffplay did not start\n");
            return 1;
        }
        wall_ms.push_back(wall);
        cpu_ms.push_back(cpu);
        settle(300); // ffplay opens its window meanwhile
        window.controller().stop_player();
    }
    std::printf("%-55s median %7.2f ms   p95 %7.2f ms   max %7.2f ms  (%d runs)\n",
                "\"Play now\" to ffplay started: wall", percentile(wall_ms, 0.5), percentile(wall_ms, 0.95),
                percentile(wall_ms, 1.0), RUNS);
    std::printf("%-55s median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n",
                "  of which this thread's processor time", percentile(cpu_ms, 0.5), percentile(cpu_ms, 0.95),
                percentile(cpu_ms, 1.0));
    std::fflush(stdout);

    // Idle share: main window alone (A) against main window plus a player window whose ffplay has
    // finished (B), alternated so that the machine's other load falls on both alike.
    if (window.player_window())
        window.player_window()->close();
    settle(500);
    constexpr double SPAN = 8.0;
    std::vector<double> alone, with_player;
    const auto open_finished_player = [&] {
        press_play_now(window);
        auto* player = qobject_cast<PlayerWindow*>(window.player_window());
        QElapsedTimer limit;
        limit.start();
        while (player &&
               player->status_text() !=
                   QLatin1String("Playback finished. You can play it again or close this player.") &&
               limit.elapsed() < 30000)
            settle(100);
        settle(500);
    };
    for (int round = 0; round < 3; ++round) {
        alone.push_back(idle_share(SPAN));
        open_finished_player();
        with_player.push_back(idle_share(SPAN));
        with_player.push_back(idle_share(SPAN));
        window.player_window()->close();
        settle(500);
        alone.push_back(idle_share(SPAN));
    }
    std::printf("idle program, %% of one core, %d x %.0f s each:     median     mean\n", int(alone.size()),
                SPAN);
    double sum_a = 0, sum_b = 0;
    for (double v : alone)
        sum_a += v;
    for (double v : with_player)
        sum_b += v;
    std::printf("  main window alone                          %7.2f %%  %7.2f %%\n", percentile(alone, 0.5),
                sum_a / alone.size());
    std::printf("  with the player window, ffplay finished    %7.2f %%  %7.2f %%\n",
                percentile(with_player, 0.5), sum_b / with_player.size());
    std::printf("  difference (mean)                          %7.2f %%\n",
                sum_b / with_player.size() - sum_a / alone.size());
    std::fflush(stdout);
    return 0;
}
