// Preview latency through the window (preview_video to the link's details stored, with the
// window's own 150 ms poll) against the same yt-dlp command run directly on the same local link,
// alternating.
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/bound_text.h"
#include "vexlo/ui/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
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

    const int runs = 9;
    std::vector<double> direct, window;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        app.controller->prepare_engine_child(
            process, app.controller->yt_dlp,
            {"--dump-single-json", "--skip-download", "--no-warnings", "--no-playlist", "--", url});
        process.start();
        process.waitForFinished(-1);
        ok &= process.exitCode() == 0;
        direct.push_back(clock.nsecsElapsed() / 1e6);

        app.preview_metadata = PreviewMetadata{};
        app.url_var->set(url);
        QApplication::processEvents();
        clock.restart();
        app.preview_video();
        ok &= QTest::qWaitFor([&] { return app.preview_metadata.url == url; }, 60000);
        window.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("  run %d: direct %.1f ms, window %.1f ms\n", i + 1, direct.back(), window.back());
    }
    std::vector<double> paired;
    for (int i = 0; i < runs; ++i)
        paired.push_back(window[i] - direct[i]);
    const double d = median(direct), w = median(window);
    std::printf("preview latency (median of %d): direct %.1f ms, window %.1f ms, difference of medians %.1f ms, "
                "median of paired differences %.1f ms; target <= 150 ms more\n",
                runs, d, w, w - d, median(paired));
    return ok ? 0 : 1;
}
