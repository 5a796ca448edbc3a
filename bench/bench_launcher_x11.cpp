// Launcher start to its first painted window, on a real X server. Each run is a fresh process
// (this program started again with "--child"), as a user's start is: the figure runs from the
// parent's start of the child to the child's report that the window's first paint is done, so it
// holds process start, Qt's start-up, the settings read, the window's build and its first paint.
// The child's own share, from its main() on, is printed too, and the processor time the child
// used (user and system), which a loaded machine does not inflate the way it does wall time.
// Runs alternate with a bare Qt window of the same size (one label, no settings, no styles), the
// floor that Qt and the X server set on this machine: the launcher's own share is the difference.
#include "bench_util.h"
#include "vexlo/launcher/startup_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace vexlo;

namespace {

// Reports once, after the window's first paint has run to its end.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("painted %.3f\n", clock_.nsecsElapsed() / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    bool seen_ = false;
};

int child(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    FirstPaint first_paint(clock);
    return StartupApp::launch(argc, argv, {},
                              [&](StartupApp& window) { window.installEventFilter(&first_paint); });
}

int bare_child(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    FirstPaint first_paint(clock);
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Vexlo Launcher"));
    window.resize(780, 520);
    window.installEventFilter(&first_paint);
    window.show();
    return app.exec();
}

struct Start {
    double total = 0;  // parent's start of the child to the child's report
    double inside = 0; // the child's main() to its report
    double cpu = 0;    // processor time of the child, user and system
};

double children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Starts this program with `mode` and waits for its first-paint report (total < 0: no report).
Start start_child(const char* mode, const QString& local_data) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", local_data);
    process.setProcessEnvironment(env);
    const double cpu_before = children_cpu_ms();
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    QByteArray line;
    while (!line.contains('\n') && process.waitForReadyRead(10000))
        line += process.readAllStandardOutput();
    const double elapsed = clock.nsecsElapsed() / 1e6;
    process.waitForFinished(10000);
    if (!line.startsWith("painted ")) {
        std::fprintf(stderr, "%s did not report its first paint: %s\n", mode, line.constData());
        return {-1, 0, 0};
    }
    return {elapsed, line.mid(8).trimmed().toDouble(), children_cpu_ms() - cpu_before};
}

void print_row(const char* name, const std::vector<double>& values, int runs) {
    std::printf("%-55s median %9.3f ms   p90 %9.3f ms   (%d runs)\n", name, median(values),
                percentile(values, 0.9), runs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(1, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return bare_child(1, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir; // a fresh user: no data folder, no settings
    const int runs = 21;
    std::vector<double> total, inside, cpu, bare_total, bare_cpu, own_share;
    for (int i = 0; i < runs + 1; ++i) {
        const Start launcher = start_child("--child", dir.filePath(QString("local%1").arg(i)));
        const Start bare = start_child("--bare", dir.filePath(QString("bare%1").arg(i)));
        if (launcher.total < 0 || bare.total < 0)
            return 1;
        if (i == 0)
            continue; // the first starts warm the system's file and font caches
        total.push_back(launcher.total);
        inside.push_back(launcher.inside);
        cpu.push_back(launcher.cpu);
        bare_total.push_back(bare.total);
        bare_cpu.push_back(bare.cpu);
        own_share.push_back(launcher.total - bare.total);
    }
    print_row("launcher start to first painted window", total, runs);
    print_row("  of which from main() on", inside, runs);
    print_row("  processor time of the whole start", cpu, runs);
    print_row("bare Qt window start to first paint (the floor)", bare_total, runs);
    print_row("  processor time of the whole start", bare_cpu, runs);
    print_row("launcher minus the bare window, run by run", own_share, runs);
    return 0;
}
