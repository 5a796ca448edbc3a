// Preview latency through the window (preview_video to the link's details stored, with the
// window's own 150 ms poll) against the same yt-dlp command run directly on the same local link,
// alternating.
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/widgets/bound_text.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    HttpServer server;
    server.add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
    const QString url = server.url("/media/sample.mp4");
    const QString engine = dir.filePath("engine");
    link_engine_tools(engine);
    QDir().mkpath(dir.filePath("app"));
    AppOptions options;
    options.app_root = dir.filePath("app");
    options.engine_dir = engine;
    options.dialogs = std::make_shared<ScriptedDialogs>();
    VexloApp app(options);
    app.show();
    QApplication::processEvents();

    bool ok = true;
    QByteArray answer; // yt-dlp's JSON for the link, for the stand-in below
    // Runs the same probe directly and through the window, alternating which goes first, and
    // prints both with the window's own share.
    auto compare = [&](const char* title, int runs) {
        std::vector<double> direct, window, call, queued_to_shown;
        auto run_direct = [&] {
            QElapsedTimer clock;
            clock.start();
            QProcess process;
            app.controller().prepare_engine_child(
                process, app.controller().yt_dlp,
                {"--dump-single-json", "--skip-download", "--no-warnings", "--no-playlist", "--", url});
            process.start();
            // The window stays open and animated meanwhile, as in the other run.
            while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QThread::usleep(1000);
            }
            process.waitForFinished(-1);
            ok &= process.exitCode() == 0;
            direct.push_back(clock.nsecsElapsed() / 1e6);
            answer = process.readAllStandardOutput();
        };
        auto run_window = [&] {
            app.handle_event(EngineEvent::metadata(PreviewMetadata{}));
            app.vars().url_var->set(url);
            QApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            app.preview_video();
            call.push_back(clock.nsecsElapsed() / 1e6);
            // Notes when the details record reaches the queue, to tell the window's own share (the
            // wait for the next poll and the handling) from the probe's.
            double queued_at = -1;
            while (app.preview_metadata().url != url && clock.elapsed() < 60000) {
                if (queued_at < 0 && !app.queue()->empty())
                    queued_at = clock.nsecsElapsed() / 1e6;
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QThread::usleep(1000);
            }
            ok &= app.preview_metadata().url == url;
            window.push_back(clock.nsecsElapsed() / 1e6);
            queued_to_shown.push_back(queued_at < 0 ? 0 : window.back() - queued_at);
        };
        run_direct(); // warms the page cache; not counted
        direct.clear();
        std::printf("%s\n", title);
        for (int i = 0; i < runs; ++i) {
            // Which of the two goes first alternates, so neither always runs on the other's warm-up.
            if (i % 2 == 0) {
                run_direct();
                run_window();
            } else {
                run_window();
                run_direct();
            }
            std::printf(
                "  run %d: direct %.1f ms, window %.1f ms (preview_video %.1f ms, record queued to shown "
                "%.1f ms)\n",
                i + 1, direct.back(), window.back(), call.back(), queued_to_shown.back());
        }
        std::vector<double> paired;
        for (int i = 0; i < runs; ++i)
            paired.push_back(window[i] - direct[i]);
        const double d = median(direct), w = median(window);
        std::printf(
            "  median of %d: direct %.1f ms, window %.1f ms, difference of medians %.1f ms, median of paired "
            "differences %.1f ms; target <= 150 ms more\n",
            runs, d, w, w - d, median(paired));
        std::printf(
            "  the window's own share (median, worst): preview_video call %.1f, %.1f ms; record queued to "
            "details shown %.1f, %.1f ms (the wait for the next 150 ms poll and the handling)\n",
            median(call), *std::max_element(call.begin(), call.end()), median(queued_to_shown),
            *std::max_element(queued_to_shown.begin(), queued_to_shown.end()));
    };
    compare("preview latency with yt-dlp:", 15);

    // yt-dlp alone varies by several hundred milliseconds from run to run, which hides the window's
    // share; a stand-in that prints yt-dlp's answer for the link shows it precisely.
    write_all(dir.filePath("answer.json"), answer);
    write_script(dir.filePath("stand-in"), "yt-dlp", "cat \"" + dir.filePath("answer.json") + "\"");
    app.controller().yt_dlp = QDir(dir.filePath("stand-in")).filePath("yt-dlp");
    compare("preview latency with a stand-in printing yt-dlp's answer:", 15);
    return ok ? 0 : 1;
}
