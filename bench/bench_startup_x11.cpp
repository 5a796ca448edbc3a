// The main program's start on a real X server, paired with a bare Qt main window of the same size
// (one label, no styles, no data): from the parent's start of the process to the end of the main
// window's first paint, and the resident memory 3 s after the start. Each run is a fresh process
// (this program started again with "--child" or "--bare"); this program is linked as the main
// program is, with the window library and nothing more; the bare window is bare_qt_window. The library holds
// 100 entries with thumbnails. Runs alternate between the two, so a change of the machine's load touches
// both.
#include "bench_history_data.h"
#include "bench_util.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace vexlo;

namespace {

constexpr int MEMORY_AT_MS = 3000;

double resident_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Reports once the window's first paint has run to its end, then the memory at 3 s, and ends.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("painted %.3f\ncpu %.3f\n", clock_.nsecsElapsed() / 1e6, process_cpu_ms());
                std::fflush(stdout);
                const int left = std::max<int>(0, MEMORY_AT_MS - int(clock_.elapsed()));
                QTimer::singleShot(left, [] {
                    std::printf("resident %.2f\n", resident_mib());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    bool seen_ = false;
};

int vexlo_child(int argc, char** argv, const QString& app_root) {
    QElapsedTimer clock;
    clock.start();
    FirstPaint first_paint(clock);
    return launch(
        argc, argv,
        [app_root] {
            AppOptions options;
            options.app_root = app_root;
            return options;
        },
        [&](VexloApp& window) { window.installEventFilter(&first_paint); });
}

struct Start {
    double total = -1; // parent's start of the child to the end of its first paint
    double inside = 0; // the child's main() to the same point
    double cpu = 0;    // processor time of the child up to the end of its first paint (all threads)
    double cpu_3s = 0; // processor time of the child and what it started, over its first 3 s
    double memory = 0; // resident MiB at 3 s
};

double children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

Start start_child(const char* mode, const QString& local, const QString& app_root) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), local);
    process.setProcessEnvironment(env);
    const double cpu_before = children_cpu_ms();
    QElapsedTimer clock;
    clock.start();
    // The bare window is a program of its own (bare_qt_window beside this one), linked with Qt
    // Widgets alone: started from this binary it would load the main program's libraries too.
    if (std::strcmp(mode, "--bare") == 0)
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_qt_window"), {});
    else
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), app_root});
    QByteArray out;
    double elapsed = -1;
    while (process.waitForReadyRead(15000)) {
        out += process.readAllStandardOutput();
        if (elapsed < 0 && out.contains("painted "))
            elapsed = clock.nsecsElapsed() / 1e6;
        if (out.contains("resident "))
            break;
    }
    process.waitForFinished(10000);
    out += process.readAllStandardOutput();
    Start start;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("painted "))
            start.inside = line.mid(8).trimmed().toDouble();
        else if (line.startsWith("cpu "))
            start.cpu = line.mid(4).trimmed().toDouble();
        else if (line.startsWith("resident "))
            start.memory = line.mid(9).trimmed().toDouble();
    }
    if (elapsed < 0 || start.memory <= 0) {
        std::fprintf(stderr, "%s did not report its first paint and memory: %s\n", mode, out.constData());
        return start;
    }
    start.total = elapsed;
    start.cpu_3s = children_cpu_ms() - cpu_before;
    return start;
}

void print_row(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("%-55s median %9.2f %s   p90 %9.2f %s   (%zu runs)\n", name, median(values), unit,
                percentile(values, 0.9), unit, values.size());
}

} // namespace

int main(int argc, char** argv) {
    if (!run_on_an_x_server(argc, argv))
        return 1;
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return vexlo_child(1, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local"));
    const QString app_root = dir.filePath(QStringLiteral("app"));
    write_history_with_thumbnails(local, app_root, 100);
    const int runs = qEnvironmentVariableIntValue("VEXLO_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("VEXLO_BENCH_RUNS")
                         : 15;
    std::vector<double> total, inside, cpu, cpu_3s, memory, bare_total, bare_cpu, bare_cpu_3s, bare_memory,
        time_ratio, cpu_ratio, memory_ratio;
    for (int i = 0; i < runs + 1; ++i) {
        const Start vexlo = start_child("--child", local, app_root);
        const Start bare = start_child("--bare", local, app_root);
        if (vexlo.total < 0 || bare.total < 0)
            return 1;
        if (i == 0)
            continue; // the first starts warm the system's file and font caches
        total.push_back(vexlo.total);
        inside.push_back(vexlo.inside);
        cpu.push_back(vexlo.cpu);
        cpu_3s.push_back(vexlo.cpu_3s);
        memory.push_back(vexlo.memory);
        bare_total.push_back(bare.total);
        bare_cpu.push_back(bare.cpu);
        bare_cpu_3s.push_back(bare.cpu_3s);
        bare_memory.push_back(bare.memory);
        time_ratio.push_back(vexlo.total / bare.total);
        cpu_ratio.push_back(vexlo.cpu / bare.cpu);
        memory_ratio.push_back(vexlo.memory / bare.memory);
    }
    // Processor time first: a busy machine makes both starts wait for a core, which pulls the wall
    // ratio towards 1; the processor time each start spends does not shrink with the load.
    print_row("start processor time, main window / bare window, run by run", cpu_ratio, "x ");
    print_row("start wall time, main window / bare window, run by run", time_ratio, "x ");
    print_row("memory at 3 s, main window / bare window, run by run", memory_ratio, "x ");
    print_row("main window: processor time, exec to first paint (100 entries)", cpu, "ms");
    print_row("  wall time, start to first painted frame", total, "ms");
    print_row("  of which from main() on", inside, "ms");
    print_row("  processor time over the first 3 s, with what it started", cpu_3s, "ms");
    print_row("  resident memory at 3 s", memory, "MiB");
    print_row("bare Qt main window: processor time, exec to first paint", bare_cpu, "ms");
    print_row("  wall time, start to first paint (the floor)", bare_total, "ms");
    print_row("  processor time over the first 3 s", bare_cpu_3s, "ms");
    print_row("  resident memory at 3 s", bare_memory, "MiB");
    return 0;
}
