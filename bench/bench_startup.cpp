// Start-up to the first shown window (offscreen) with a 1,000-entry history file.
#include "bench_util.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;

// Saves the history under a temporary folder, then builds, shows and destroys a main window on it
// nine times. One QApplication, created before the runs, serves them all, so its own start-up is
// not in the figure.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer process_clock;
    process_clock.start();
    QApplication app(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    {
        AppStorage store("Vexlo Video downloader", dir.path());
        QList<DownloadRecord> history;
        for (int i = 0; i < 1000; ++i) {
            DownloadRecord r{QString("Video %1").arg(i), "https://youtu.be/x",
                             dir.filePath(QString("v%1.mp4").arg(i)), "2026-12-16 10:11:12"};
            r.video_id = QString("id%1").arg(i);
            history << r;
        }
        store.save_history(history);
    }
    AppOptions options;
    // The same folder the store was given, so the window starts on the history just saved.
    options.app_root = dir.path();
    bench_ms("start-up to first shown window (1,000-entry history)", 9, [&] {
        VexloApp window(options);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window, 5000);
        // Handles events still queued after the wait, so their cost counts too.
        QCoreApplication::processEvents();
    });
    return 0;
}
