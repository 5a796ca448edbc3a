// Decoding and cropping cache pictures, and drawing placeholders, as the window does for the
// preview card and the history cards.
#include "bench_util.h"
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/main_window/thumbnails.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vexlo;

// Builds one window object that is never shown and times its picture code from the outside in:
// decode plus crop from a file, crop alone on a picture already in memory, then the history and
// placeholder pictures. The steps share that one window, so their order matters: the redraw pass
// measures reuse only because the pass before it drew the same records. Every timed body folds its
// result into one flag, so a missing picture turns the exit status to 1 while the timings still
// print.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    // Set before the window is built, so that whatever it looks up under this variable lands in
    // the temporary directory.
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    QDir().mkpath(dir.filePath("app"));
    AppOptions options;
    options.app_root = dir.filePath("app");
    options.dialogs = std::make_shared<test::ScriptedDialogs>();
    VexloApp app(options);

    // A YouTube-sized thumbnail (1280 x 720 JPEG) and a 4:3 WebP one (480 x 360).
    const QString hd =
        test::generated_media("bench-1280x720.jpg", {"-f", "lavfi", "-i", "testsrc=size=1280x720",
                                                     "-frames:v", "1", "-f", "image2"});
    const QString sd =
        test::generated_media("bench-480x360.webp", {"-f", "lavfi", "-i", "testsrc=size=480x360", "-frames:v",
                                                     "1", "-c:v", "libwebp", "-f", "webp"});
    bool ok = true;
    bench_ms("load_image 1280x720 JPEG -> 320x180 preview", 30,
             [&] { ok &= app.load_image(hd, QSize(320, 180), "preview:hd").has_value(); });
    bench_ms("load_image 1280x720 JPEG -> 170x96 history", 30,
             [&] { ok &= app.load_image(hd, QSize(170, 96), "history:hd").has_value(); });
    bench_ms("load_image 480x360 WebP -> 170x96 history", 30,
             [&] { ok &= app.load_image(sd, QSize(170, 96), "history:sd").has_value(); });
    // Decoded once outside the timed body, which leaves file reading and decoding out of the crop
    // figure.
    const QImage decoded(hd);
    bench_ms("cover_crop alone 1280x720 -> 320x180", 30,
             [&] { ok &= !cover_crop(decoded, QSize(320, 180)).isNull(); });

    // 100 history cards, each with its own cache file: first drawing decodes, later ones reuse.
    for (int i = 0; i < 100; ++i)
        QFile::copy(hd, app.storage().cached_thumbnail_path(QString("id%1").arg(i)));
    QList<DownloadRecord> entries;
    for (int i = 0; i < 100; ++i) {
        DownloadRecord record("Title", "https://youtu.be/x", QString("/v/%1.mp4").arg(i),
                              "2026-12-16 10:00:00");
        // Has to match the id used for the copies above: record 7 carries "id7", the name its own
        // file was copied under.
        record.video_id = QString("id%1").arg(i);
        entries << record;
    }
    // A single run, because a second one would no longer be a first drawing; median and best are
    // therefore the same number.
    bench_ms("history_thumbnail x100, first drawing (decodes)", 1, [&] {
        for (const DownloadRecord& record : entries)
            ok &= !app.history_thumbnail(record).isNull();
    });
    bench_ms("history_thumbnail x100, redraw (cached)", 30, [&] {
        for (const DownloadRecord& record : entries)
            ok &= !app.history_thumbnail(record).isNull();
    });
    // Emptying the cache inside the timed body makes each of the 30 runs draw again, and the cost
    // of clearing is part of the figure.
    bench_ms("make_placeholder 320x180, drawn (cache emptied)", 30, [&] {
        app.images().placeholder_cache.clear();
        ok &= !app.make_placeholder(QSize(320, 180), "Preview").isNull();
    });
    return ok ? 0 : 1;
}
