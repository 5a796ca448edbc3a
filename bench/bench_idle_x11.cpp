// The main window at rest on a real X server: processor share and wake-ups per second over 10 s
// (the shown window's the median of several runs),
// with the window shown, unmapped (hidden) and minimised, and the same for a bare Qt main window
// of the same size (one label, no styles, no timers of its own): Qt and the X server's floor.
// Each case is a fresh process (this program started again with "--child"/"--bare" and the
// case): it sets itself up, lets 2 s pass, says "ready", and the parent reads its counters from
// /proc before and after the window. Processor time is the sum of the run times of all of the
// child's threads (schedstat, nanoseconds); a wake-up is a voluntary context switch of any of its
// threads (a thread that went to sleep, so something woke it). The library holds 100 entries
// with thumbnails.
#include "bench_history_data.h"
#include "bench_util.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace vexlo;

namespace {

constexpr int SETTLE_MS = 2000;
constexpr int WINDOW_S = 10;

// After the window first shows: settle, put the window into the case's state, settle again, report.
void arrange(QWidget* window, const QString& state) {
    QTimer::singleShot(SETTLE_MS, window, [window, state] {
        if (state == QLatin1String("hidden"))
            window->hide();
        else if (state == QLatin1String("minimised"))
            window->showMinimized();
        QTimer::singleShot(SETTLE_MS, window, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    });
}

int vexlo_child(int argc, char** argv, const QString& state, const QString& app_root) {
    return launch(
        argc, argv,
        [app_root] {
            AppOptions options;
            options.app_root = app_root;
            return options;
        },
        [state](VexloApp& window) { arrange(&window, state); });
}

int bare_child(int argc, char** argv, const QString& state) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Vexlo Video downloader")));
    window.resize(1620, 980);
    window.show();
    arrange(&window, state);
    return app.exec();
}

struct Counters {
    double cpu_ns = 0;
    double voluntary = 0;
};

// Sums over every thread of `pid`.
Counters read_counters(qint64 pid) {
    Counters sum;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            sum.cpu_ns += schedstat.readAll().split(' ').value(0).toDouble();
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    sum.voluntary += line.mid(24).trimmed().toDouble();
        }
    }
    return sum;
}

struct Rest {
    double cpu_percent = -1;
    double wakeups = -1;
};

Rest measure(const char* mode, const char* state, const QString& local, const QString& app_root) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), local);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(mode), QString::fromLatin1(state), app_root});
    QByteArray line;
    while (!line.contains('\n') && process.waitForReadyRead(20000))
        line += process.readAllStandardOutput();
    Rest rest;
    if (line.startsWith("ready")) {
        const Counters before = read_counters(process.processId());
        QElapsedTimer clock;
        clock.start();
        std::this_thread::sleep_for(std::chrono::seconds(WINDOW_S));
        const Counters after = read_counters(process.processId());
        const double seconds = clock.nsecsElapsed() / 1e9;
        rest.cpu_percent = (after.cpu_ns - before.cpu_ns) / 1e9 / seconds * 100.0;
        rest.wakeups = (after.voluntary - before.voluntary) / seconds;
    } else {
        std::fprintf(stderr, "%s %s did not get ready: %s\n", mode, state, line.constData());
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return rest;
}

} // namespace

int main(int argc, char** argv) {
    if (!run_on_an_x_server(argc, argv))
        return 1;
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0)
        return vexlo_child(1, argv, QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc > 2 && std::strcmp(argv[1], "--bare") == 0)
        return bare_child(1, argv, QString::fromLatin1(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local"));
    const QString app_root = dir.filePath(QStringLiteral("app"));
    write_history_with_thumbnails(local, app_root, 100);
    // The shown window's share moves by a few tenths of a percent from run to run with the X
    // server's own work: it is taken several times (VEXLO_BENCH_RUNS, 3 unless set) and the median
    // shown. VEXLO_BENCH_STATES limits the states measured ("shown,hidden,minimised").
    const int runs = qEnvironmentVariableIntValue("VEXLO_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("VEXLO_BENCH_RUNS")
                         : 3;
    const QStringList wanted =
        qEnvironmentVariable("VEXLO_BENCH_STATES", QStringLiteral("shown,hidden,minimised"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const char* state : {"shown", "hidden", "minimised"}) {
        if (!wanted.contains(QLatin1String(state)))
            continue;
        const int times = std::strcmp(state, "shown") == 0 ? runs : 1;
        std::vector<double> cpu, wakeups, bare_cpu, bare_wakeups;
        for (int run = 0; run < times; ++run) {
            const Rest vexlo = measure("--child", state, local, app_root);
            const Rest bare = measure("--bare", state, local, app_root);
            if (vexlo.cpu_percent < 0 || bare.cpu_percent < 0)
                return 1;
            cpu.push_back(vexlo.cpu_percent);
            wakeups.push_back(vexlo.wakeups);
            bare_cpu.push_back(bare.cpu_percent);
            bare_wakeups.push_back(bare.wakeups);
        }
        std::printf("main window %-10s %6.2f %% of a core   %6.1f wake-ups/s   (bare Qt window: %5.2f %%, "
                    "%5.1f wake-ups/s; %d s",
                    state, median(cpu), median(wakeups), median(bare_cpu), median(bare_wakeups), WINDOW_S);
        if (times > 1)
            std::printf(", median of %d runs, main window %.2f to %.2f %%", times,
                        *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()));
        std::printf(")\n");
        std::fflush(stdout);
    }
    return 0;
}
