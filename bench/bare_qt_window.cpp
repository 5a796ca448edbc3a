// The floor for bench_startup_x11: a bare Qt main window of the main window's size (one label, no
// styles, no data), linked with Qt Widgets alone, so it loads only what any Qt window loads.
// Prints when its first paint has run to its end and the processor time it took, then its
// resident memory 3 s after its start.
#include "bench_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double resident_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("painted %.3f\ncpu %.3f\n", clock_.nsecsElapsed() / 1e6, process_cpu_ms());
                std::fflush(stdout);
                QTimer::singleShot(std::max<int>(0, 3000 - int(clock_.elapsed())), [] {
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

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    FirstPaint first_paint(clock);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Vexlo Video downloader")));
    window.resize(1620, 980);
    window.installEventFilter(&first_paint);
    window.show();
    return app.exec();
}
