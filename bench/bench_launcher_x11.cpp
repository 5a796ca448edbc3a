// Launcher start to its first painted window, on a real X server. Each run is a fresh process
// (this program started again with "--child"), as a user's start is: the figure runs from the
// parent's start of the child to the child's report that the window's first paint is done, so it
// holds process start, Qt's start-up, the settings read, the window's build and its first paint.
// The child's own share, from its main() on, is printed too, and the processor time the child
// used (user and system), which a loaded machine does not inflate the way it does wall time.
#include "bench_util.h"
#include "vexlo/startup_ui/startup_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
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

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(1, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir; // a fresh user: no data folder, no settings
    const int runs = 15;
    std::vector<double> total;
    std::vector<double> inside;
    std::vector<double> cpu;
    const auto children_cpu_ms = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    for (int i = 0; i < runs + 1; ++i) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", dir.filePath(QString("local%1").arg(i)));
        process.setProcessEnvironment(env);
        const double cpu_before = children_cpu_ms();
        QElapsedTimer clock;
        clock.start();
        process.start(QCoreApplication::applicationFilePath(), {"--child"});
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(10000))
            line += process.readAllStandardOutput();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        process.waitForFinished(10000);
        if (!line.startsWith("painted ")) {
            std::fprintf(stderr, "The launcher did not report its first paint: %s\n", line.constData());
            return 1;
        }
        if (i == 0)
            continue; // the first start warms the system's file and font caches
        total.push_back(elapsed);
        inside.push_back(line.mid(8).trimmed().toDouble());
        cpu.push_back(children_cpu_ms() - cpu_before);
    }
    std::printf("%-55s median %9.3f ms   p90 %9.3f ms   (%d runs)\n",
                "launcher start to first painted window", median(total), percentile(total, 0.9), runs);
    std::printf("%-55s median %9.3f ms   p90 %9.3f ms   (%d runs)\n", "  of which from main() on",
                median(inside), percentile(inside, 0.9), runs);
    std::printf("%-55s median %9.3f ms   p90 %9.3f ms   (%d runs)\n", "  processor time of the whole start",
                median(cpu), percentile(cpu, 0.9), runs);
    return 0;
}
