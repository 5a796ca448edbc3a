// The window's event pump under bursts: one poll handling 10,000 queued "progress" records (with
// some "log" records among them), one handling 10,000 "log" records, and a "metadata" record whose
// thumbnail is already in the cache, up to the picture in the preview card.
#include "bench_util.h"
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace vexlo;

namespace {

EngineEvent progress(int i) {
    return EngineEvent::progress_update(
        {i / 100.0, QStringLiteral("%1.00MiB").arg(i), QStringLiteral("10000.00MiB"),
         QStringLiteral("00:%1").arg(10 + i % 50), QStringLiteral("12.34MiB/s")});
}

// Times only the poll: `fill` queues the records first, outside the clock.
double poll_ms(VexloApp& app, const char* name, int runs, const std::function<void()>& fill, bool& ok) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fill();
        QElapsedTimer clock;
        clock.start();
        app.poll_events();
        times.push_back(clock.nsecsElapsed() / 1e6);
        ok &= app.queue()->empty();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-55s median %9.3f ms   best %9.3f ms   worst %9.3f ms   (%d runs)\n", name,
                times[times.size() / 2], times.front(), times.back(), runs);
    std::fflush(stdout);
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    QDir().mkpath(dir.filePath("app"));
    AppOptions options;
    options.app_root = dir.filePath("app");
    options.dialogs = std::make_shared<test::ScriptedDialogs>();
    VexloApp app(options);
    app.show();
    QApplication::processEvents();
    bool ok = true;

    // A download in progress, as the records arrive during one.
    const quint64 job = app.downloads().track(DownloadRequest{}, std::make_shared<DownloadHandle>()).id;
    const int runs = 5;
    poll_ms(
        app, "poll: 10,000 \"progress\" + 100 \"log\" records", runs,
        [&] {
            app.clear_progress_log();
            for (int i = 0; i < 10000; ++i) {
                app.queue()->post(progress(i));
                if (i % 100 == 99)
                    app.queue()->post(EngineEvent::log(QStringLiteral("[download] line %1").arg(i)));
            }
        },
        ok);
    poll_ms(
        app, "poll: 10,000 \"progress\" records only", runs,
        [&] {
            for (int i = 0; i < 10000; ++i)
                app.queue()->post(progress(i));
        },
        ok);
    // How the mixed burst's time splits: its 100 log lines alone.
    poll_ms(
        app, "poll: 100 \"log\" records only", runs,
        [&] {
            app.clear_progress_log();
            for (int i = 0; i < 100; ++i)
                app.queue()->post(EngineEvent::log(QStringLiteral("[download] line %1").arg(i)));
        },
        ok);
    // The log pane emptied before each run: 10,000 lines into a fresh pane.
    poll_ms(
        app, "poll: 10,000 \"log\" records (fresh log pane)", runs,
        [&] {
            app.clear_progress_log();
            for (int i = 0; i < 10000; ++i)
                app.queue()->post(EngineEvent::log(
                    QStringLiteral("[download] Destination: /tmp/some folder/video %1.mp4").arg(i)));
        },
        ok);
    app.downloads().untrack(job);

    // Each run a video id of its own, so every picture is decoded from its file, not remembered.
    const QString hd =
        test::generated_media("bench-1280x720.jpg", {"-f", "lavfi", "-i", "testsrc=size=1280x720",
                                                     "-frames:v", "1", "-f", "image2"});
    const int thumb_runs = 20;
    for (int i = 0; i < thumb_runs; ++i)
        QFile::copy(hd, app.storage().cached_thumbnail_path(QString("vid%1").arg(i)));
    const QImage placeholder = app.make_placeholder(VexloApp::PREVIEW_IMAGE_SIZE, "Preview");
    int next = 0;
    poll_ms(
        app, "poll: \"metadata\", cached 1280x720 thumbnail -> preview_image", thumb_runs,
        [&] {
            // The previous run's picture is checked here, outside the clock.
            if (next > 0)
                ok &= app.images().preview_image.has_value() &&
                      app.images().preview_image->size() == VexloApp::PREVIEW_IMAGE_SIZE &&
                      *app.images().preview_image != placeholder;
            PreviewMetadata meta;
            meta.title = "Cached thumbnail";
            meta.video_id = QString("vid%1").arg(next++);
            meta.url = "https://www.youtube.com/watch?v=" + meta.video_id;
            meta.duration_text = "1:00";
            app.images().preview_image.reset();
            app.queue()->post(EngineEvent::metadata(meta));
        },
        ok);
    ok &= app.images().preview_image.has_value() && *app.images().preview_image != placeholder;
    return ok ? 0 : 1;
}
