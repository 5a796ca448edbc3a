// The dashboard card list: status synchronisation + model reset + first paint of the visible
// cards for 100, 1,000 and 10,000 entries (files present, thumbnails cached); scrolling the
// 10,000-entry list by one page; resident memory with 1,000 entries and their thumbnails.
#include "bench_util.h"
#include "vexlo/core/file_status.h"
#include "vexlo/ui/history_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>

using namespace vexlo;

namespace {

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
    QTemporaryDir dir;
    QList<DownloadRecord> all;
    for (int i = 0; i < 10000; ++i) {
        const QString path = dir.filePath(QString("video %1.mp4").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        DownloadRecord r(QString("A video title that is fairly long, number %1").arg(i), "https://youtu.be/x", path,
                         "2026-12-16 10:11:12");
        r.video_id = QString("id%1").arg(i);
        r.duration_text = "12:34";
        r.filesize_text = "123.4 MB";
        r.file_type = "MP4";
        r.resolution = "1080p";
        all << r;
    }
    // Thumbnails decoded once and cached by key, as the window's image cache does.
    QHash<QString, QImage> cache;
    const auto thumbnail = [&cache](const DownloadRecord& r) {
        const QString key = "history:" + r.video_id + ":" + r.filepath;
        auto it = cache.find(key);
        if (it == cache.end()) {
            QImage image(170, 96, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(qHash(key) % 360, 120, 200));
            it = cache.insert(key, image);
        }
        return *it;
    };
    HistoryList list({{"play", "Play now", true, true},
                      {"open_file", "Open file", false, true},
                      {"open_folder", "Open folder", false, false},
                      {"library", "Library", false, false}},
                     [] { return CardPalette{}; }, thumbnail);
    list.resize(1200, 700);
    list.show();
    (void)QTest::qWaitForWindowExposed(&list);

    for (int n : {100, 1000, 10000}) {
        QList<DownloadRecord> history = all.mid(0, n);
        list.set_entries(history, QList<bool>(n, false)); // warm the thumbnails of the first page
        list.repaint();
        const QString name = QString("render (sync + reset + first paint), %1 entries").arg(n);
        bench_ms(name.toUtf8().constData(), 15, [&] {
            QList<bool> missing;
            sync_statuses(history, &missing);
            list.set_entries(history, missing);
            list.view()->viewport()->repaint();
        });
    }

    QScrollBar* bar = list.view()->verticalScrollBar();
    bar->setValue(0);
    bench_ms("scroll one page down and paint, 10,000 entries", 40, [&] {
        bar->setValue(bar->value() + bar->pageStep());
        list.view()->viewport()->repaint();
    });

    list.set_entries(all.mid(0, 1000), QList<bool>(1000, false));
    for (const DownloadRecord& r : all.mid(0, 1000))
        thumbnail(r);
    list.view()->viewport()->repaint();
    std::printf("resident memory with 1,000 entries and 1,000 thumbnails loaded: %.1f MB\n", resident_kb() / 1024.0);
    return 0;
}
