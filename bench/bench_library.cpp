// The library window: opening it over 1,000 entries up to its first painted frame; one search
// keystroke (filter, status synchronisation, redraw of the visible cards) over 1,000 and 10,000
// entries; and an import of 10,000 new entries into a library of 1,000 (merge, sort, save, redraw
// of both lists) through File > Import downloads; and one entry added (and removed again) with the
// library window open over 10,000 entries.
#include "bench_util.h"
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;

namespace {

// The same prefix and i give the same entry, so the prefix alone keeps two sets apart in title,
// link, path and id. The time is built from i: 125 gives day 1 + 125 % 28 = 14, minute 125 / 60 =
// 2 and second 5, so "2026-12-14 10:02:05". The day stays within 01 to 28, and neighbouring
// numbers fall on different days, so index order is not date order.
DownloadRecord make_entry(const QString& folder, int i, const QString& prefix) {
    DownloadRecord r(QString("%1 video title that is fairly long, number %2").arg(prefix).arg(i),
                     QString("https://www.youtube.com/watch?v=%1%2").arg(prefix).arg(i),
                     QString("%1/%2 video %3.mp4").arg(folder, prefix).arg(i),
                     QString("2026-12-%1 10:%2:%3")
                         .arg(1 + i % 28, 2, 10, QChar('0'))
                         .arg(i / 60 % 60, 2, 10, QChar('0'))
                         .arg(i % 60, 2, 10, QChar('0')));
    r.video_id = QString("%1%2").arg(prefix).arg(i);
    r.duration_text = "12:34";
    r.filesize_text = "123.4 MB";
    // Numbers divisible by 3 (0, 3, 6...) become audio entries; this line and the next must use
    // the same test to agree.
    r.file_type = i % 3 ? "MP4" : "MP3";
    r.resolution = i % 3 ? "1080p" : "Audio";
    return r;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    const QString videos = dir.filePath("videos");
    QDir().mkpath(videos);
    const QString picture = test::sample_jpeg();
    QList<DownloadRecord> all;
    {
        AppStorage store("Vexlo Video downloader", dir.path());
        for (int i = 0; i < 10000; ++i) {
            DownloadRecord r = make_entry(videos, i, "lib");
            QFile file(r.filepath);
            file.open(QIODevice::WriteOnly);
            if (i < 1000)
                QFile::copy(picture, store.cached_thumbnail_path(r.video_id));
            all << r;
        }
        store.save_history(all.mid(0, 1000));
    }
    auto dialogs = std::make_shared<test::ScriptedDialogs>();
    AppOptions options;
    options.app_root = dir.path();
    options.dialogs = dialogs;
    VexloApp window(options);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);

    const auto library = [&] { return qobject_cast<LibraryWindow*>(window.library_window()); };
    const auto open_and_paint = [&] {
        window.open_library_page();
        library()->repaint(); // the whole window, cards included, painted now
    };
    window.library().reset(all.mid(0, 1000));
    bench_wall_and_cpu("open library + first frame, 1,000 entries, first open", 1, open_and_paint);
    bench_wall_and_cpu("open library + first frame, 1,000 entries", 15, open_and_paint);

    for (int n : {1000, 10000}) {
        window.library().reset(all.mid(0, n));
        window.open_library_page();
        LibraryWindow* lib = library();
        QLineEdit* search = lib->search_entry();
        QWidget* viewport = lib->results()->view()->viewport();
        QTest::keyClicks(search, "number 1");
        QApplication::processEvents();
        // Alternately narrows ("number 12") and widens ("number 1") the matches; each kind is
        // printed on its own line, as widening brings back cards the view has not laid out.
        const auto keystrokes = [&](const QString& name, int runs) {
            std::vector<double> wall[2], cpu[2];
            for (int i = 0; i < 2 * runs; ++i) {
                const bool widen = i % 2;
                QElapsedTimer clock;
                const double cpu_start = thread_cpu_ms();
                clock.start();
                QTest::keyClick(search, widen ? Qt::Key_Backspace : Qt::Key_2);
                viewport->repaint();
                wall[widen].push_back(clock.nsecsElapsed() / 1e6);
                cpu[widen].push_back(thread_cpu_ms() - cpu_start);
            }
            for (int widen : {0, 1}) {
                const QString row = name + (widen ? ", widening" : ", narrowing");
                std::printf(
                    "%-55s median %9.3f ms   best %9.3f ms   thread cpu median %9.3f ms   (%d runs)\n",
                    row.toUtf8().constData(), median(wall[widen]),
                    *std::min_element(wall[widen].begin(), wall[widen].end()), median(cpu[widen]), runs);
            }
            std::fflush(stdout);
        };
        keystrokes(QString("search keystroke + repaint, %1 entries").arg(n), 15);
        if (n == 10000) {
            // Full texts: cards of different heights, each measured.
            bench_wall_and_cpu("switch to full text + repaint, 10000 entries", 1, [&] {
                lib->toggle_long_text();
                viewport->repaint();
            });
            keystrokes("search keystroke + repaint, 10000 entries, full text", 10);
        }
    }

    // One finished download added to a library of 10,000 with the library window open: both
    // lists take the new card and repaint, and the entry is taken out again (timed with it).
    {
        window.library().reset(all);
        window.open_library_page();
        window.render_history();
        QApplication::processEvents();
        const DownloadRecord added = make_entry(videos, 0, "added");
        bench_wall_and_cpu("entry added + repaint, removed, 10000, library open", 15, [&] {
            const quint64 id = window.library().add(added);
            library()->results()->view()->viewport()->repaint();
            window.ui().history_list->view()->viewport()->repaint();
            window.library().remove(id);
        });
    }

    // Import: 10,000 new entries (files missing) into a library of 1,000, the library window open.
    QList<DownloadRecord> incoming;
    for (int i = 0; i < 10000; ++i)
        incoming << make_entry(videos, i, "new");
    const QString source = dir.filePath("import.json");
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(history_to_json(incoming));
    }
    std::vector<double> wall, cpu;
    for (int run = 0; run < 5; ++run) {
        window.library().reset(all.mid(0, 1000));
        window.storage().save_history(window.library().entries());
        window.open_library_page();
        window.render_history();
        QApplication::processEvents();
        dialogs->path_answers = {source};
        QElapsedTimer clock;
        const double cpu_start = thread_cpu_ms();
        clock.start();
        window.import_downloads();
        library()->results()->view()->viewport()->repaint();
        window.ui().history_list->view()->viewport()->repaint();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    std::printf("%-55s median %9.3f ms   best %9.3f ms   thread cpu median %9.3f ms   (%d runs)\n",
                "import 10,000 into 1,000 (merge, sort, save, redraw)", median(wall),
                *std::min_element(wall.begin(), wall.end()), median(cpu), int(wall.size()));
    std::printf("history after import: %lld entries; last box: %s\n",
                (long long)window.library().entries().size(),
                qPrintable(dialogs->calls.last().text.replace('\n', ' ')));
    return 0;
}
