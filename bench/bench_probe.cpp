// Metadata probe overhead: fetch_metadata_async to the "metadata" record, against running the
// same yt-dlp command directly, on the same local link, alternating.
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace vexlo;
using namespace vexlo::test;

// Alternates one direct run and one probe run, nine times over one controller and one local
// server, then prints both means and their ratio. The exit code is 1 if any probe's first record
// was not metadata.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    HttpServer server;
    server.add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
    const QString url = server.url("/media/sample.mp4");
    const QString engine = dir.filePath("engine");
    link_engine_tools(engine);
    auto queue = std::make_shared<EventQueue>();
    YtDlpController controller(dir.path(), engine, queue);
    const int runs = 9;
    double direct_total = 0, probe_total = 0;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        direct_total += bench_ms("  direct yt-dlp run", 1, [&] {
            QProcess p;
            // "--" ends the options, so yt-dlp takes the URL as an argument whatever it starts
            // with.
            controller.prepare_engine_child(
                p, controller.yt_dlp,
                {"--dump-single-json", "--skip-download", "--no-warnings", "--no-playlist", "--", url});
            p.start();
            p.waitForFinished(-1);
        });
        probe_total += bench_ms("  fetch_metadata_async to \"metadata\" record", 1, [&] {
            controller.fetch_metadata_async(url);
            std::optional<EngineEvent> event;
            while (!(event = queue->try_take()))
                QThread::usleep(200);
            // Each run takes a single record, so one of another kind arriving first ends the wait
            // and leaves ok false for good.
            ok = ok && event->kind() == EventKind::Metadata;
        });
    }
    // The run count cancels out of the ratio: totals of 900 and 990 ms print means of 100.0 and
    // 110.0 and a ratio of 1.100.
    std::printf("metadata probe: direct mean %.1f ms, probe mean %.1f ms, ratio %.3f\n", direct_total / runs,
                probe_total / runs, probe_total / direct_total);
    return ok ? 0 : 1;
}
