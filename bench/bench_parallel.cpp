// Several downloads at once in the main window (offscreen): three queued links, each served at
// 128 KiB a second per connection by a local server, downloaded by the real yt-dlp one at a time
// and then three at a time. Prints the wall time of each and their ratio (the target: at most 0.5).
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int LINKS = 3;

// Queues the three links in a fresh window with `at_once` downloads at once; the seconds until
// every item is done, or a negative number when they were not.
double run_queue(QTemporaryDir& dir, HttpServer& server, const QString& engine, int at_once, int run) {
    // A data folder, application folder and download folder of its own for every run.
    const QString tag = QStringLiteral("%1-%2").arg(at_once).arg(run);
    qputenv("LOCALAPPDATA", dir.filePath("local-" + tag).toUtf8());
    auto app = make_window(dir.filePath("app-" + tag), std::make_shared<ScriptedDialogs>(), engine);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        std::printf("  the window did not show\n");
    app->vars().destination_var->set(dir.filePath("downloads-" + tag));
    app->vars().speed_var->set("Unlimited");
    app->downloads().set_downloads_at_once(at_once);
    QAction* add = menu_entry(app.get(), "Add to download queue", "Tools");
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= LINKS; ++i) {
        app->vars().url_var->set(server.url(QString("/media/paced-%1.mp4").arg(i)));
        add->trigger();
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((!app->download_in_progress() && app->downloads().queue().next_waiting() < 0) ||
            clock.elapsed() > 300000)
            loop.quit();
    });
    check.start();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    int done = 0;
    for (const QueueItem& item : app->downloads().queue().items())
        done += item.state == QueueState::Done ? 1 : 0;
    const int files = static_cast<int>(QDir(dir.filePath("downloads-" + tag)).entryList(QDir::Files).size());
    if (done != LINKS || app->library().size() != LINKS || files != LINKS) {
        std::printf("  %d at once: %d of %d done, %d entries, %d files\n", at_once, done, LINKS,
                    app->library().size(), files);
        return -1.0;
    }
    app->close();
    if (!QTest::qWaitFor([] { return running_workers() == 0; }, 30000))
        std::printf("  a worker outlived the window\n");
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    const QString engine = dir.filePath("engine");
    link_engine_tools(engine);
    HttpServer server;
    Route paced;
    paced.content_type = "video/mp4";
    paced.body = read_all(large_mp4());
    paced.rate = 128 * 1024;
    for (int i = 1; i <= LINKS; ++i)
        server.add(QString("/media/paced-%1.mp4").arg(i), paced);

    std::vector<double> ratios;
    for (int run = 0; run < 3; ++run) {
        const double one = run_queue(dir, server, engine, 1, run);
        const double three = run_queue(dir, server, engine, 3, run);
        if (one <= 0 || three <= 0)
            return 1;
        ratios.push_back(three / one);
        std::printf("%-55s %6.2f s at 1, %6.2f s at 3: ratio %.2f\n",
                    "three paced downloads (128 KiB/s each), one run", one, three, three / one);
    }
    std::printf("%-55s median %.2f   worst %.2f   (target <= 0.50)\n", "downloads at once 3 against 1",
                median(ratios), percentile(ratios, 1.0));
    return 0;
}
