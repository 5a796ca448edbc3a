// Load and save of a history of 100 entries (a full library) and of 1,000 (one grown by imports),
// and of the settings file; with the processor time of the thread, which waiting for a processor
// on a shared machine does not change.
#include "bench_util.h"
#include "vexlo/core/store/storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace vexlo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    AppStorage store("Vexlo Video downloader", dir.path());
    QList<DownloadRecord> history;
    for (int i = 0; i < 1000; ++i) {
        DownloadRecord r{
            QString::fromUtf8("A fairly long video title number %1 \xC3\xA9\xF0\x9F\x8E\xB5").arg(i),
            QString("https://www.youtube.com/watch?v=id%1").arg(i),
            QString("/home/user/Videos/A fairly long video title number %1 [id%1].mp4").arg(i),
            "2026-12-16 10:11:12"};
        r.thumbnail_url = QString("https://i.ytimg.com/vi/id%1/maxresdefault.jpg").arg(i);
        r.duration_text = "12:34";
        r.filesize_text = "123.4 MB";
        r.file_type = "MP4";
        r.resolution = "1080p";
        r.video_id = QString("id%1").arg(i);
        history << r;
    }
    const QList<DownloadRecord> library = history.mid(0, 100);
    int loaded = 0;
    bench_wall_and_cpu("save_history (100 entries)", 200, [&] { store.save_history(library); });
    bench_wall_and_cpu("load_history (100 entries)", 200, [&] { loaded = store.load_history().size(); });
    if (loaded != 100)
        return 1;
    bench_wall_and_cpu("save_history (1,000 entries)", 50, [&] { store.save_history(history); });
    bench_wall_and_cpu("load_history (1,000 entries)", 50, [&] { loaded = store.load_history().size(); });
    if (loaded != 1000)
        return 1;
    AppSettings settings;
    settings.download_path = dir.path();
    bench_wall_and_cpu("save_settings", 50, [&] { store.save_settings(settings); });
    bench_wall_and_cpu("load_settings", 50, [&] { store.load_settings(dir.path()); });
    return 0;
}
