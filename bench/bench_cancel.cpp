// Cancelling a download: the time from the cancel to the moment the last process of the job
// (yt-dlp, and the ffmpeg it runs) is gone, with the real yt-dlp against a local server. Once
// while the file comes in at a capped speed (200 KB/s), once while ffmpeg converts a long audio
// track to MP3. Also prints how long the cancel call itself took (it returns once the partial
// files are removed).
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Running (not ended) processes whose command line mentions `text`.
int processes_mentioning(const QByteArray& text) {
    int found = 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = read_all("/proc/" + entry + "/stat");
        // The program name in the stat line stands in brackets and may itself hold spaces or
        // brackets, so the last ')' marks its end. In "42 (a) b) S 1" the state letter S is two
        // characters past it.
        const int close = stat.lastIndexOf(')');
        // No ')' means there was no usable stat text, as when a process ends between the listing
        // and the read. State Z has ended and only waits for its parent to collect it, so it
        // counts as gone.
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        // The arguments in cmdline are separated by zero bytes, so the text must lie within a
        // single argument to be found.
        if (read_all("/proc/" + entry + "/cmdline").contains(text))
            ++found;
    }
    return found;
}

// Tests the condition before the clock, so one that already holds succeeds without a sleep. The 5
// ms pause, plus the time the condition itself takes, is the resolution of every figure measured
// through it.
bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// A run that gets under way adds one value to each list. One that doesn't adds only a failure, so
// the lists can be shorter than the number of runs.
struct Figures {
    std::vector<double> gone_ms;   // cancel to the last process gone
    std::vector<double> return_ms; // cancel to the call's return (files removed)
    int failures = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    link_engine_tools(dir.filePath("engine"));
    HttpServer server;
    server.add_file("/media/large.mp4",
                    generated_media("cancel-large.mp4",
                                    {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "10", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-qp", "8", "-pix_fmt", "yuv420p"}),
                    "video/mp4");
    // Twenty minutes at 16 kbit/s is only about 2.4 MB, quick to fetch but long enough to convert
    // for the cancel to land inside the conversion.
    server.add_file(
        "/media/long.m4a",
        generated_media("cancel-long.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                                            "1200", "-c:a", "aac", "-b:a", "16k"}),
        "audio/mp4");
    auto queue = std::make_shared<EventQueue>();
    YtDlpController controller(dir.path(), dir.filePath("engine"), queue);

    const auto run = [&](const char* name, const DownloadRequest& base, const QString& busy_file,
                         bool converting) {
        Figures figures;
        const int runs = 20;
        for (int i = 0; i < runs; ++i) {
            DownloadRequest request = base;
            // Each run has its own folder, such as "capped download-0", so a search of the command
            // lines for it finds this run's processes and not an earlier run's.
            request.destination = dir.filePath(QStringLiteral("%1-%2").arg(name).arg(i));
            const QByteArray folder = QFile::encodeName(request.destination);
            const QString file = QDir(request.destination).filePath(busy_file);
            const auto job = controller.start_download_async(request);
            const bool under_way = wait_for(
                [&] {
                    // Nothing else here reads the queue, so its events are thrown away while
                    // waiting.
                    while (queue->try_take()) {
                    }
                    // A missing file has size 0, so this also waits for it to appear. The costlier
                    // walk through /proc comes second, and runs only for a conversion once output
                    // has been written.
                    return QFileInfo(file).size() > 0 &&
                           (!converting || processes_mentioning(QFile::encodeName(file)) > 0);
                },
                60000);
            if (!under_way) {
                ++figures.failures;
                YtDlpController::cancel_download(job);
                continue;
            }
            // Both figures count from this one start, so the time to the last process gone
            // includes the cancel call and is never below the return time.
            QElapsedTimer clock;
            clock.start();
            YtDlpController::cancel_download(job);
            figures.return_ms.push_back(clock.nsecsElapsed() / 1e6);
            // If processes outlast the 10 s limit, the time is still recorded, at a little over
            // 10,000 ms, and so shows in the maximum.
            wait_for([&] { return processes_mentioning(folder) == 0; }, 10000);
            figures.gone_ms.push_back(clock.nsecsElapsed() / 1e6);
            if (!QDir(request.destination).isEmpty())
                ++figures.failures;
        }
        std::printf("%-55s median %9.1f ms   max %9.1f ms   (%zu runs)\n",
                    qPrintable(QStringLiteral("cancel %1: last child gone").arg(name)),
                    median(figures.gone_ms), percentile(figures.gone_ms, 1.0), figures.gone_ms.size());
        std::printf("%-55s median %9.1f ms   max %9.1f ms\n",
                    qPrintable(QStringLiteral("cancel %1: call returned, files removed").arg(name)),
                    median(figures.return_ms), percentile(figures.return_ms, 1.0));
        if (figures.failures)
            std::printf("  %d runs failed (not under way in time, or files left)\n", figures.failures);
        std::fflush(stdout);
        return figures.failures == 0;
    };

    bool ok = run("capped download",
                  {server.url("/media/large.mp4"), QString(), "MP4 Video", "720p", "200K", {}, {}, {}, {}},
                  "large [large].mp4.part", false);
    // &= doesn't short-circuit, so the conversion case runs even when the download case failed.
    ok &= run("during MP3 conversion",
              {server.url("/media/long.m4a"), QString(), "MP3 Audio", "720p", {}, {}, {}, {}, {}},
              "long [long].mp3", true);
    return ok ? 0 : 1;
}
