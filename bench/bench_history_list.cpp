// The dashboard card list in the main window: render_history (status synchronisation, model
// reset and the first paint of the visible cards) for 100, 1,000 and 10,000 entries with their
// files present and thumbnails cached; one completed download added to a full library;
// scrolling the 10,000-entry list by one page; resident
// memory with 1,000 entries and their thumbnails loaded.
#include "bench_util.h"
#include "fixtures.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>

using namespace vexlo;

namespace {

// The value follows the six characters of "VmRSS:". stol skips the blanks before it and stops at
// the unit, so "VmRSS:   2048 kB" gives 2048. Without such a line the result is -1.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    const QString picture = test::sample_jpeg();
    QList<DownloadRecord> all;
    {
        AppStorage store("Vexlo Video downloader", dir.path());
        QDir().mkpath(dir.filePath("videos"));
        for (int i = 0; i < 10000; ++i) {
            const QString path = dir.filePath(QString("videos/video %1.mp4").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            DownloadRecord r(QString("A video title that is fairly long, number %1").arg(i),
                             "https://youtu.be/x", path, "2026-12-16 10:11:12");
            r.video_id = QString("id%1").arg(i);
            r.duration_text = "12:34";
            r.filesize_text = "123.4 MB";
            r.file_type = "MP4";
            r.resolution = "1080p";
            all << r;
            if (i < 1000)
                QFile::copy(picture, store.cached_thumbnail_path(r.video_id));
        }
    }
    AppOptions options;
    options.app_root = dir.path();
    VexloApp window(options);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QWidget* viewport = window.ui().history_list->view()->viewport();

    for (int n : {100, 1000, 10000}) {
        window.library().reset(all.mid(0, n));
        window.render_history(); // decodes the thumbnails of the first cards once
        viewport->repaint();
        const QString name = QString("render_history + first paint, %1 entries").arg(n);
        bench_ms(name.toUtf8().constData(), 15, [&] {
            window.render_history();
            viewport->repaint();
        });
    }

    // A completed download into a full library: the entry put first and saved, the oldest
    // dropped, the dashboard's cards brought up to date and painted.
    window.library().reset(all.mid(0, 100));
    window.render_history();
    viewport->repaint();
    int next = 100;
    bench_wall_and_cpu("completion into 100 entries: add, save, cards, paint", 15, [&] {
        window.library().add(all.at(next++));
        viewport->repaint();
    });

    QScrollBar* bar = window.ui().history_list->view()->verticalScrollBar();
    bar->setValue(0);
    bench_ms("scroll one page and paint, 10,000 entries", 40, [&] {
        bar->setValue(bar->value() + bar->pageStep());
        viewport->repaint();
    });

    window.library().reset(all.mid(0, 1000));
    window.render_history();
    for (const DownloadRecord& r : std::as_const(window.library().entries()))
        window.history_thumbnail(r);
    std::printf("resident memory, 1,000 entries with their 1,000 thumbnails decoded: %.1f MB\n",
                resident_kb() / 1024.0);
    return 0;
}
