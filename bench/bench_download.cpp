// Download overhead on a ~50 MB local file at unlimited speed: the same yt-dlp command run
// directly, through the controller's job (draining the queue), and through the window (its own
// 150 ms poll handling the records), alternating. Prints wall times and the CPU time of this
// process against the CPU time of its children (yt-dlp, and ffprobe after the job).
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/widgets/bound_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

double seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

double cpu_of(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QSet<QString> thread_ids() {
    const QStringList ids = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// CPU time (seconds) a thread of this process has run, from the scheduler's nanosecond counter.
double thread_cpu(const QString& tid) {
    QFile file("/proc/self/task/" + tid + "/schedstat");
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    return file.readAll().split(' ').value(0).toDouble() / 1e9;
}

struct Sample {
    double wall_ms = 0;
    double self_cpu = 0;     // this process, less the HTTP server's threads
    double children_cpu = 0; // reaped children
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());

    // 30 s of 1280x720 test picture at 20 Mbit/s: about 50 MB.
    const QString media = generated_media(
        "bench-50mb-30s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "30", "-c:v",
                               "mpeg4", "-b:v", "20M", "-maxrate", "20M", "-bufsize", "4M", "-f", "mp4"});
    std::printf("media file: %.1f MB\n", QFileInfo(media).size() / 1e6);

    const QSet<QString> before_server = thread_ids();
    HttpServer server;
    server.add_file("/media/big.mp4", media, "video/mp4");
    const QSet<QString> server_threads = thread_ids() - before_server;
    const auto server_cpu = [&] {
        double total = 0;
        for (const QString& tid : server_threads)
            total += thread_cpu(tid);
        return total;
    };
    const QString url = server.url("/media/big.mp4");

    const QString engine = dir.filePath("engine");
    link_engine_tools(engine);
    QDir().mkpath(dir.filePath("app"));
    auto queue = std::make_shared<EventQueue>();
    YtDlpController controller(dir.filePath("app"), engine, queue);

    AppOptions options;
    options.app_root = dir.filePath("app");
    options.engine_dir = engine;
    options.dialogs = std::make_shared<ScriptedDialogs>();
    VexloApp window(options);

    int folder_number = 0;
    const auto fresh_folder = [&] {
        const QString folder = dir.filePath(QString("out%1").arg(++folder_number));
        QDir().mkpath(folder);
        return folder;
    };
    DownloadRequest request;
    request.url = url;
    request.file_mode = "MP4 Video";
    request.resolution = "Best available";

    bool ok = true;
    const auto measure = [&](const std::function<void()>& body) {
        QApplication::processEvents();
        const double self0 = cpu_of(RUSAGE_SELF), children0 = cpu_of(RUSAGE_CHILDREN), server0 = server_cpu();
        QElapsedTimer clock;
        clock.start();
        body();
        Sample sample;
        sample.wall_ms = clock.nsecsElapsed() / 1e6;
        sample.self_cpu = cpu_of(RUSAGE_SELF) - self0 - (server_cpu() - server0);
        sample.children_cpu = cpu_of(RUSAGE_CHILDREN) - children0;
        return sample;
    };

    std::vector<double> direct_tails; // yt-dlp's own last output line to its exit
    const auto direct = [&] {
        request.destination = fresh_folder();
        const QStringList command = YtDlpController::_build_download_command(controller, request);
        QProcess process;
        controller.prepare_engine_child(process, command.first(), command.mid(1));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        // Reads the output as the job does, to time yt-dlp's own last line to its exit.
        QElapsedTimer last_output;
        last_output.start();
        while (process.state() != QProcess::NotRunning) {
            if (process.waitForReadyRead(250)) {
                process.readAll();
                last_output.restart();
            }
        }
        process.waitForFinished(-1);
        process.readAll();
        direct_tails.push_back(last_output.nsecsElapsed() / 1e6);
        ok &= process.exitCode() == 0;
    };
    std::vector<double> tails; // last output record to "complete": the job's work after yt-dlp's output
    std::vector<double> record_counts;
    const auto job = [&] {
        request.destination = fresh_folder();
        QElapsedTimer last_output;
        last_output.start();
        int records = 0;
        controller.start_download_async(request);
        for (;;) {
            if (auto event = queue->try_take()) {
                if (event->kind() == EventKind::Complete) {
                    tails.push_back(last_output.nsecsElapsed() / 1e6);
                    record_counts.push_back(records);
                    break;
                }
                ++records;
                last_output.restart();
                if (event->kind() == EventKind::Error || event->kind() == EventKind::Skipped) {
                    ok = false;
                    std::printf("job %s: %s\n", qPrintable(event->type()), qPrintable(event->message()));
                    break;
                }
            } else {
                // Coarse enough that this loop's own CPU stays out of the figures.
                QThread::msleep(5);
            }
        }
    };
    const auto through_window = [&] {
        window.vars().url_var->set(url);
        window.vars().destination_var->set(fresh_folder());
        window.vars().format_var->set("MP4 Video");
        window.vars().resolution_var->set("Best available");
        window.vars().speed_var->set("Unlimited");
        // As after a preview of the link, so the download starts no second yt-dlp for its details.
        PreviewMetadata preview;
        preview.url = url;
        preview.title = "Big test video";
        window.handle_event(EngineEvent::metadata(preview));
        window.start_download();
        ok &= QTest::qWaitFor([&] { return !window.download_in_progress(); }, 120000);
        ok &= window.vars().status_var->get().startsWith("Saved to");
    };

    const int runs = 9;
    std::vector<Sample> directs, jobs, windows;
    for (int i = 0; i < runs; ++i) {
        // The order rotates, so that no way always runs first or right after another.
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0:
                directs.push_back(measure(direct));
                break;
            case 1:
                jobs.push_back(measure(job));
                break;
            default:
                windows.push_back(measure(through_window));
                break;
            }
        }
        std::printf("  run %d: direct %.0f ms, job %.0f ms, window %.0f ms\n", i + 1, directs.back().wall_ms,
                    jobs.back().wall_ms, windows.back().wall_ms);
        std::fflush(stdout);
    }
    const auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : samples)
            values.push_back(sample.*field);
        return median(values);
    };
    const double direct_ms = column(directs, &Sample::wall_ms);
    const double job_ms = column(jobs, &Sample::wall_ms);
    const double window_ms = column(windows, &Sample::wall_ms);
    std::printf("download wall time (median of %d): direct %.0f ms, job %.0f ms (ratio %.3f), window %.0f ms "
                "(ratio %.3f); target ratio <= 1.05\n",
                runs, direct_ms, job_ms, job_ms / direct_ms, window_ms, window_ms / direct_ms);
    const auto print_cpu = [&](const char* name, const std::vector<Sample>& samples) {
        const double self = column(samples, &Sample::self_cpu) * 1000;
        const double children = column(samples, &Sample::children_cpu) * 1000;
        std::printf(
            "cpu %-7s (median): own process %.1f ms, children %.1f ms, share %.2f %%; target < 5 %%\n", name,
            self, children, 100.0 * self / children);
    };
    std::printf(
        "job: %.0f records per download; last record to \"complete\" (yt-dlp's exit, media probe, hand-over) "
        "median %.0f ms; yt-dlp alone, last line to exit, median %.0f ms\n",
        median(record_counts), median(tails), median(direct_tails));
    print_cpu("direct", directs);
    print_cpu("job", jobs);
    print_cpu("window", windows);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
