// The yt-dlp engine window: opening it (Tools > "Update yt-dlp...") up to its first processed
// frame, target 100 ms; and the longest the window thread is kept from its event loop while an
// update of a 32 MB release runs against a local release server (download, checksum, signature,
// trial run, rename), target 16 ms; and the same while deno (a 32 MB program in a zip) is installed
// (checksum file, download, checksum, unpacking, trial run, rename), held to the update's target.
#include "bench_util.h"
#include "fixtures.h"
#include "release_server.h"
#include "scripted_dialogs.h"
#include "window_checks.h"

#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace vexlo;
using namespace vexlo::test;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    link_engine_tools(dir.filePath("app/engine"));
    ReleaseServer release;
    if (!release.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(release.error()));
        return 1;
    }
    // The release server stands for a server elsewhere, which takes none of this machine's processor
    // time: its thread (the only other thread of this program now) yields to the program's threads.
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        if (task.toInt() != getpid())
            setpriority(PRIO_PROCESS, id_t(task.toInt()), 19);
    }
    qputenv(RELEASES_VARIABLE, release.base_url().toUtf8());
    qputenv(KEYRING_VARIABLE, release.keyring().toUtf8());
    auto window =
        make_window(dir.filePath("app"), std::make_shared<ScriptedDialogs>(), dir.filePath("app/engine"));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;

    QAction* update = menu_entry(window.get(), "Update yt-dlp...", "Tools");
    bench_ms("open the engine window (target <= 100 ms)", 20, [&] {
        update->trigger();
        QApplication::processEvents();
    });
    (void)QTest::qWaitFor([] { return running_workers() == 0; }, 30000);

    ReleaseFiles files;
    files.asset = version_script("2026.11.20") + QByteArray(32 * 1024 * 1024, '#');
    release.publish(files);
    // deno's release: a zip whose one member is as large, of bytes that do not compress (as a
    // program's do not much), so unpacking costs what a real one does.
    QByteArray noise(32 * 1024 * 1024, '\0');
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    DenoRelease deno;
    deno.zip =
        make_zip({{QStringLiteral("deno"), version_script("deno 2.8.0 (stable, release)") + noise, {}}});
    noise.clear();
    if (deno.zip.isEmpty()) {
        std::fprintf(stderr, "the deno zip could not be made\n");
        return 1;
    }
    release.publish_deno(deno);
    qputenv(DENO_RELEASES_VARIABLE, release.deno_base_url().toUtf8());

    // Runs one install through the window `runs` times and prints the window thread's longest
    // pauses while it ran.
    const auto measure = [&](const char* what, const std::function<void(EngineWindow*)>& start) {
        std::vector<double> worst;
        std::vector<double> worst_cpu;
        std::vector<double> all_gaps;
        for (int run = 0; run < 5; ++run) {
            update->trigger();
            auto* engine = window->findChild<EngineWindow*>("engine_window");
            (void)QTest::qWaitFor([engine] { return engine->facts_shown(); }, 30000);
            QElapsedTimer clock;
            double last = 0;
            double longest = 0;
            // The window thread's own processor time: a gap in its ticks that it spent working is
            // a block; a gap it spent waiting for a processor (two cores shared with the worker,
            // the server and gpgv) is not its doing.
            double last_cpu = thread_cpu_ms();
            double longest_cpu = 0;
            QTimer tick;
            tick.setInterval(1);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const double now = clock.nsecsElapsed() / 1e6;
                all_gaps.push_back(now - last);
                longest = std::max(longest, now - last);
                last = now;
                const double cpu = thread_cpu_ms();
                longest_cpu = std::max(longest_cpu, cpu - last_cpu);
                last_cpu = cpu;
            });
            clock.start();
            tick.start();
            start(engine);
            // The real event loop runs until the install ends: QTest::qWaitFor sleeps 10 ms between
            // its passes, which would show up here as gaps of the window thread's own.
            QEventLoop loop;
            QTimer check;
            check.setInterval(20);
            QObject::connect(&check, &QTimer::timeout, [&] {
                if (!engine->busy() || clock.elapsed() > 120000)
                    loop.quit();
            });
            check.start();
            loop.exec();
            tick.stop();
            if (!engine->status_text().contains("is installed"))
                std::fprintf(stderr, "%s did not end well: %s\n", what, qPrintable(engine->status_text()));
            worst.push_back(longest);
            worst_cpu.push_back(longest_cpu);
            std::printf("%s run %d: %.0f ms, longest window-thread gap %.2f ms, longest own work %.2f ms\n",
                        what, run + 1, clock.nsecsElapsed() / 1e6, longest, longest_cpu);
        }
        const QByteArray gap =
            QStringLiteral("window thread's longest gap during %1 (<= 16)").arg(what).toUtf8();
        const QByteArray work =
            QStringLiteral("window thread's longest work between ticks, %1 (<= 16)").arg(what).toUtf8();
        std::printf("%-62s median %9.3f ms   worst %9.3f ms   p99 gap %6.3f ms\n", gap.constData(),
                    median(worst), *std::max_element(worst.begin(), worst.end()), percentile(all_gaps, 0.99));
        std::printf("%-62s median %9.3f ms   worst %9.3f ms\n", work.constData(), median(worst_cpu),
                    *std::max_element(worst_cpu.begin(), worst_cpu.end()));
    };
    measure("an update", [](EngineWindow* engine) { engine->update_now(); });
    measure("a deno install", [](EngineWindow* engine) { engine->install_deno(); });
    std::fflush(stdout);
    (void)QTest::qWaitFor([] { return running_workers() == 0; }, 30000);
    return 0;
}
