// The pulsing theme painted on a real X server (Xvfb): start-up to the first painted main window,
// the cost of one animation tick with the repaint it causes (median and 95th percentile), and the
// processor share of the idle window over 10 s with and without the animation, for this program
// and for the X server. Without a display it starts itself again under xvfb-run.
#include "bench_util.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace vexlo;

namespace {

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The X server's process id, from the lock file of the display in DISPLAY (":N").
long x_server_pid() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.indexOf(':');
    if (colon < 0)
        return -1;
    const QString number = display.mid(colon + 1).section('.', 0, 0);
    QFile lock(QString("/tmp/.X%1-lock").arg(number));
    if (!lock.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const long pid = lock.readAll().trimmed().toLong(&ok);
    return ok ? pid : -1;
}

// Processor time of another process in seconds, or -1 when it cannot be read.
double other_cpu_seconds(long pid) {
    if (pid <= 0)
        return -1;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name "(...)": state is field 3; utime and stime are 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Share {
    double self = 0; // percent of one core
    double server = -1;
};

Share core_share(double seconds, long server) {
    const double self_before = process_cpu_seconds();
    const double server_before = other_cpu_seconds(server);
    QElapsedTimer wall;
    wall.start();
    // The window's own event loop, as the program runs it (QTest::qWait would add wake-ups of its own).
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    Share share;
    share.self = 100.0 * (process_cpu_seconds() - self_before) / elapsed;
    if (server_before >= 0)
        share.server = 100.0 * (other_cpu_seconds(server) - server_before) / elapsed;
    return share;
}

// Notes every paint event that reaches a widget of the watched window.
class PaintWatch : public QObject {
public:
    QWidget* window = nullptr;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && window && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window)
            ++paints;
        return false;
    }
};

// Runs the event loop until the watched window has had a paint; returns false after 5 s.
bool wait_for_paint(PaintWatch& watch) {
    QElapsedTimer limit;
    limit.start();
    while (watch.paints == 0 && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents(); // the rest of the same repaint
    return watch.paints > 0;
}

// Times every paint event by the widget that receives it, and the whole repaint (UpdateRequest).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    std::map<QString, double> paint_ms; // by "class name#object name"
    std::map<QString, double> paint_px; // pixels of the painted regions, same keys
    double update_request_ms = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!timing || (type != QEvent::Paint && type != QEvent::UpdateRequest))
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (type == QEvent::UpdateRequest)
            update_request_ms += ms;
        else {
            const QString key =
                QString("%1#%2").arg(receiver->metaObject()->className(), receiver->objectName());
            paint_ms[key] += ms;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                paint_px[key] += double(rect.width()) * rect.height();
        }
        return result;
    }
};

void save_small_history(const QString& app_root, const QString& videos) {
    QList<DownloadRecord> history;
    QDir().mkpath(videos);
    for (int i = 0; i < 12; ++i) {
        const QString file = QDir(videos).filePath(QString("v%1.mp4").arg(i));
        if (i % 3 != 2) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write("media");
        }
        DownloadRecord r(QString("Video number %1 with a title of ordinary length").arg(i),
                         "https://youtu.be/x", file, "2026-12-16 10:11:12");
        r.video_id = QString("id%1").arg(i);
        history << r;
    }
    AppStorage("Vexlo Video downloader", app_root).save_history(history);
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer process_clock;
    process_clock.start();
    if (!run_on_an_x_server(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    TimingApplication app(argc, argv);
    prepare_application();
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    QDir().mkpath(dir.filePath("app"));
    save_small_history(dir.filePath("app"), dir.filePath("videos"));
    AppOptions options;
    options.app_root = dir.filePath("app");

    PaintWatch watch;
    app.installEventFilter(&watch);
    std::printf("X11 (%s), 12-entry history, 1620x980 window\n", qPrintable(qEnvironmentVariable("DISPLAY")));

    {
        auto window = std::make_unique<VexloApp>(options);
        watch.window = window.get();
        watch.paints = 0;
        window->show();
        const bool painted = wait_for_paint(watch);
        std::printf("%-55s %9.1f ms%s\n", "process start to first painted window (cold)",
                    process_clock.nsecsElapsed() / 1e6, painted ? "" : "  (NOT PAINTED)");
        watch.window = nullptr;
    }
    std::vector<double> starts;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer clock;
        clock.start();
        VexloApp window(options);
        watch.window = &window;
        watch.paints = 0;
        window.show();
        (void)wait_for_paint(watch);
        starts.push_back(clock.nsecsElapsed() / 1e6);
        watch.window = nullptr;
    }
    std::printf("%-55s median %9.1f ms   best %9.1f ms   (7 runs)\n", "window built to first painted (warm)",
                percentile(starts, 0.5), percentile(starts, 0.0));

    VexloApp window(options);
    watch.window = &window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window, 5000);
    QTest::qWait(300);
    window.findChild<ThemeAnimator*>()->job()->stop();

    std::vector<double> ticks;
    int painted_ticks = 0;
    for (int i = 0; i < 300; ++i) {
        watch.paints = 0;
        QElapsedTimer clock;
        clock.start();
        window._animate_theme();
        window.findChild<ThemeAnimator*>()->job()->stop();
        QCoreApplication::processEvents();
        ticks.push_back(clock.nsecsElapsed() / 1e6);
        painted_ticks += watch.paints > 0;
    }
    std::printf("%-55s median %6.3f ms   p95 %6.3f ms   (300 ticks, %d repainted, %d widgets per tick)\n",
                "one tick with its repaint", percentile(ticks, 0.5), percentile(ticks, 0.95), painted_ticks,
                Theme::instance().last_repaint_count());

    // Where a tick's repaint goes: the widgets that took most of it, per tick.
    constexpr int DETAIL_TICKS = 100;
    app.timing = true;
    for (int i = 0; i < DETAIL_TICKS; ++i) {
        window._animate_theme();
        window.findChild<ThemeAnimator*>()->job()->stop();
        QCoreApplication::processEvents();
    }
    app.timing = false;
    std::vector<std::pair<double, QString>> costs;
    for (const auto& [name, ms] : app.paint_ms)
        costs.emplace_back(ms / DETAIL_TICKS, name);
    std::sort(costs.rbegin(), costs.rend());
    double pixels = 0;
    for (const auto& [name, px] : app.paint_px)
        pixels += px / DETAIL_TICKS;
    std::printf("  whole repaint per tick %.3f ms, %.0f pixels painted; paint events by widget (ms, pixels "
                "per tick):\n",
                app.update_request_ms / DETAIL_TICKS, pixels);
    for (size_t i = 0; i < std::min<size_t>(costs.size(), 10); ++i)
        std::printf("    %7.3f %8.0f  %s\n", costs[i].first, app.paint_px[costs[i].second] / DETAIL_TICKS,
                    qPrintable(costs[i].second));

    const long server = x_server_pid();
    window._restart_theme_animation();
    const Share animated = core_share(10.0, server);
    window.findChild<ThemeAnimator*>()->job()->stop();
    const Share still = core_share(10.0, server);
    std::printf("idle window for 10 s, %% of one core:       animation on   animation off\n");
    std::printf("  this program                              %8.2f %%      %8.2f %%\n", animated.self,
                still.self);
    if (animated.server >= 0)
        std::printf("  X server (Xvfb)                           %8.2f %%      %8.2f %%\n", animated.server,
                    still.server);
    std::fflush(stdout);
    return 0;
}
