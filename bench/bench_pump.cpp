// The window's event pump under bursts: one poll handling 10,000 queued "progress" records (with
// some "log" records among them), one handling 10,000 "log" records, and a "metadata" record whose
// thumbnail is already in the cache, up to the picture in the preview card.
#include "bench_util.h"
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine_events.h"
#include "vexlo/ui/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vexlo;

namespace {

EngineEvent progress(int i) {
    return {QStringLiteral("progress"),
            {{QStringLiteral("progress"), i / 100.0},
             {QStringLiteral("downloaded"), QStringLiteral("%1.00MiB").arg(i)},
             {QStringLiteral("total"), QStringLiteral("10000.00MiB")},
             {QStringLiteral("eta"), QStringLiteral("00:%1").arg(10 + i % 50)},
             {QStringLiteral("speed"), QStringLiteral("12.34MiB/s")}}};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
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
    app.download_in_progress = true;
    app.download_started_at.emplace();
    app.download_started_at->start();
    const int runs = 5;
    bench_ms("poll: 10,000 \"progress\" + 100 \"log\" records", runs, [&] {
        for (int i = 0; i < 10000; ++i) {
            app.queue->post(progress(i));
            if (i % 100 == 99)
                app.queue->post(EngineEvent::log(QStringLiteral("[download] line %1").arg(i)));
        }
        app.poll_events();
        ok &= app.queue->empty();
    });
    bench_ms("poll: 10,000 \"progress\" records only", runs, [&] {
        for (int i = 0; i < 10000; ++i)
            app.queue->post(progress(i));
        app.poll_events();
        ok &= app.queue->empty();
    });
    bench_ms("poll: 10,000 \"log\" records", runs, [&] {
        for (int i = 0; i < 10000; ++i)
            app.queue->post(
                EngineEvent::log(QStringLiteral("[download] Destination: /tmp/some folder/video %1.mp4").arg(i)));
        app.poll_events();
        ok &= app.queue->empty();
    });
    app.download_in_progress = false;
    app.download_started_at.reset();

    // Each run a video id of its own, so every picture is decoded from its file, not remembered.
    const QString hd = test::generated_media(
        "bench-1280x720.jpg", {"-f", "lavfi", "-i", "testsrc=size=1280x720", "-frames:v", "1", "-f", "image2"});
    const int thumb_runs = 20;
    for (int i = 0; i < thumb_runs; ++i)
        QFile::copy(hd, app.storage->cached_thumbnail_path(QString("vid%1").arg(i)));
    int next = 0;
    bench_ms("poll: \"metadata\" with cached 1280x720 thumbnail to preview_image", thumb_runs, [&] {
        PreviewMetadata meta;
        meta.title = "Cached thumbnail";
        meta.video_id = QString("vid%1").arg(next++);
        meta.url = "https://www.youtube.com/watch?v=" + meta.video_id;
        meta.duration_text = "1:00";
        app.preview_image.reset();
        app.queue->post(EngineEvent::metadata(meta));
        app.poll_events();
        const QString cached = app.storage->cached_thumbnail_path(meta.video_id);
        ok &= app.preview_image.has_value() && app.preview_image->size() == VexloApp::PREVIEW_IMAGE_SIZE &&
              app.preview_image->pixel(160, 90) != app.make_placeholder(VexloApp::PREVIEW_IMAGE_SIZE, "Preview")
                                                        .pixel(160, 90);
        ok &= QFile::exists(cached);
    });
    return ok ? 0 : 1;
}
