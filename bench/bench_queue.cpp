// The download queue in the main window (offscreen):
// - a 1,000-video playlist (its flat listing printed by a stand-in for yt-dlp) queued from the
//   window and the queue window drawn: from the command to the drawn window, with the window's
//   event pump run at once instead of on its 150 ms poll, and the window thread's share of it
//   (handling the listing and drawing);
// - the longest time the window thread is busy without returning to its event loop while a queue
//   of real downloads (yt-dlp against a local server) runs with the queue window open, and the
//   events that kept it busy longest.
#include "bench_util.h"
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/queue_window/queue_window.h"
#include "window_checks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int PLAYLIST_SIZE = 1000;

// Times every event the window thread handles (the outermost dispatch only), so a long pass can be
// told apart by what ran in it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Slow {
        double ms;
        QString what;
    };
    bool recording = false;
    std::vector<Slow> slow;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0 || receiver->objectName() == QLatin1String("probe"))
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        QString name = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ') +
                       receiver->objectName();
        if (auto* timer = qobject_cast<QTimer*>(receiver))
            name += QStringLiteral(" every %1 ms").arg(timer->interval());
        const QString parent = receiver->parent()
                                   ? QString::fromLatin1(receiver->parent()->metaObject()->className())
                                   : QString();
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double ms = clock.nsecsElapsed() / 1e6;
        if (ms > 2.0)
            slow.push_back({ms, QStringLiteral("%1 (in %2), event %3").arg(name, parent).arg(type)});
        return result;
    }

private:
    int depth_ = 0;
};

QByteArray flat_listing(int count) {
    QJsonArray entries;
    for (int i = 1; i <= count; ++i) {
        QJsonObject entry;
        entry.insert("_type", "url");
        entry.insert("url", QString("http://127.0.0.1:9/watch?v=video%1").arg(i));
        entry.insert("id", QString("video%1").arg(i));
        entry.insert("title", QString("Playlist video number %1").arg(i));
        entries.append(entry);
    }
    QJsonObject root;
    root.insert("_type", "playlist");
    root.insert("title", "A long playlist");
    root.insert("entries", entries);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Runs the window's poll until `done` holds.
bool pump_until(VexloApp& app, const std::function<bool()>& done, int timeout_ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        app.poll_events();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void playlist_figures(QTemporaryDir& dir) {
    const QString engine = dir.filePath("engine-standin");
    link_engine_tools(engine, engine_tool_names(SetupTool::Ffmpeg));
    const QString listing = dir.filePath("listing.json");
    write_all(listing, flat_listing(PLAYLIST_SIZE));
    write_script(engine, "yt-dlp", QString("cat '%1'\n").arg(listing));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    auto app = make_window(dir.filePath("app"), dialogs, engine);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        std::printf("  the window did not show\n");
    app->vars().destination_var->set(dir.filePath("downloads"));
    auto* window =
        trigger_menu_entry(app.get(), "Download queue", "View") ? app->findChild<QueueWindow*>() : nullptr;
    if (!window || !QTest::qWaitForWindowExposed(window))
        std::printf("  the queue window did not show\n");
    const QString link = "http://127.0.0.1:9/playlist?list=long";
    // As while another download runs: the items wait, and what is measured is queuing and drawing.
    const quint64 stand_in = app->downloads().track(DownloadRequest{}, std::make_shared<DownloadHandle>()).id;
    QAction* add = menu_entry(app.get(), "Add to download queue", "Tools");

    std::vector<double> whole;
    std::vector<double> window_thread;
    for (int run = 0; run < 7; ++run) {
        app->vars().url_var->set(link);
        PreviewMetadata preview;
        preview.url = link;
        preview.title = "A long playlist";
        preview.playlist_count = PLAYLIST_SIZE;
        app->handle_event(EngineEvent::metadata(preview));
        QElapsedTimer clock;
        clock.start();
        qint64 busy_ns = 0;
        QElapsedTimer part;
        part.start();
        add->trigger();
        busy_ns += part.nsecsElapsed();
        // Waits for the listing; the poll that handles it and the drawing count as window work.
        while (app->downloads().queue().size() < PLAYLIST_SIZE) {
            if (app->queue()->empty()) {
                QThread::usleep(200);
                continue;
            }
            part.restart();
            app->poll_events();
            busy_ns += part.nsecsElapsed();
        }
        part.restart();
        window->repaint();
        // The queue's save, which follows in the next pass of the event loop.
        QCoreApplication::processEvents();
        busy_ns += part.nsecsElapsed();
        whole.push_back(clock.nsecsElapsed() / 1e6);
        window_thread.push_back(busy_ns / 1e6);
        if (app->downloads().queue().size() != PLAYLIST_SIZE ||
            window->table()->model()->rowCount() != PLAYLIST_SIZE)
            std::printf("  run %d: the queue holds %d items\n", run, app->downloads().queue().size());
        // Back to an empty queue for the next run.
        for (const QueueItem& item : QList<QueueItem>(app->downloads().queue().items()))
            app->downloads().queue().remove(item.id);
        emit app->downloads().queue_changed();
        app->downloads().save_queue_now();
        pump_until(*app, [] { return running_workers() == 0; });
    }
    app->downloads().untrack(stand_in);
    std::printf("%-55s median %9.3f ms   worst %9.3f ms   (%zu runs)\n",
                "queue a 1,000-video playlist and draw the queue window", median(whole),
                percentile(whole, 1.0), whole.size());
    std::printf("%-55s median %9.3f ms   worst %9.3f ms\n", "  of which on the window thread",
                median(window_thread), percentile(window_thread, 1.0));
    app->close();
}

void blocking_figures(QTemporaryDir& dir) {
    qputenv("LOCALAPPDATA", dir.filePath("local-real").toUtf8());
    const QString engine = dir.filePath("engine");
    link_engine_tools(engine);
    HttpServer server;
    constexpr int ITEMS = 6;
    for (int i = 0; i < ITEMS; ++i)
        server.add_file(QString("/media/clip%1.mp4").arg(i), sample_mp4(), "video/mp4");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    auto app = make_window(dir.filePath("app-real"), dialogs, engine);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        std::printf("  the window did not show\n");
    app->vars().destination_var->set(dir.filePath("downloads-real"));
    // The queue window is open while the queue runs; its first drawing (opening a window) is not
    // part of the run.
    if (!trigger_menu_entry(app.get(), "Download queue", "View") ||
        !QTest::qWaitForWindowExposed(app->findChild<QueueWindow*>()))
        std::printf("  the queue window did not show\n");
    QTest::qWait(200);
    QAction* add = menu_entry(app.get(), "Add to download queue", "Tools");

    // A zero timer runs once per pass of the event loop: the gaps between its runs are the times
    // the window thread was busy elsewhere.
    std::vector<double> gaps;
    QElapsedTimer last;
    gaps.reserve(size_t(1) << 24);
    QTimer probe;
    probe.setObjectName(QStringLiteral("probe"));
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (last.isValid())
            gaps.push_back(last.nsecsElapsed() / 1e6);
        last.restart();
    });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < ITEMS; ++i) {
        app->vars().url_var->set(server.url(QString("/media/clip%1.mp4").arg(i)));
        add->trigger();
    }
    probe.start();
    auto* timed = static_cast<TimedApplication*>(QCoreApplication::instance());
    timed->slow.clear();
    timed->recording = true;
    // The real event loop runs (no test helper's sleeps), until the queue is through.
    QEventLoop loop;
    QTimer check;
    check.setInterval(50);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((app->downloads().queue().next_waiting() < 0 &&
             app->downloads().queue().downloading() == nullptr && running_workers() == 0 &&
             app->queue()->empty()) ||
            clock.elapsed() > 300000)
            loop.quit();
    });
    check.start();
    loop.exec();
    const bool finished = clock.elapsed() <= 300000;
    probe.stop();
    timed->recording = false;
    if (!finished)
        std::printf("  the queue did not finish in time\n");
    int done = 0;
    for (const QueueItem& item : app->downloads().queue().items())
        done += item.state == QueueState::Done ? 1 : 0;
    std::printf(
        "%-55s longest %7.3f ms   99th %7.3f ms   median %6.3f ms   (%zu passes, %d/%d done, %.1f s)\n",
        "window thread busy between event-loop passes", percentile(gaps, 1.0), percentile(gaps, 0.99),
        median(gaps), gaps.size(), done, ITEMS, clock.elapsed() / 1000.0);
    int over = 0;
    for (double gap : gaps)
        over += gap > 16.0 ? 1 : 0;
    std::printf("%-55s %d\n", "  passes longer than 16 ms", over);
    std::sort(timed->slow.begin(), timed->slow.end(),
              [](const auto& a, const auto& b) { return a.ms > b.ms; });
    for (size_t i = 0; i < timed->slow.size() && i < 12; ++i)
        std::printf("    %7.3f ms  %s\n", timed->slow[i].ms, qPrintable(timed->slow[i].what));
    // The window-thread steps of one queued download, one by one.
    bench_ms("  queue as text, handed to its writer (6 items)", 9,
             [&] { (void)queue_to_json(app->downloads().queue().items()); });
    bench_ms("  save the queue (6 items, on the writer thread)", 9,
             [&] { app->downloads().save_queue_now(); });
    bench_ms("  save the history (6 entries)", 9, [&] { app->library().save(); });
    bench_ms("  redraw the dashboard list", 9, [&] { app->render_history(); });
    app->close();
}

} // namespace

int main(int argc, char** argv) {
    TimedApplication application(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    QDir().mkpath(dir.filePath("app"));
    QDir().mkpath(dir.filePath("app-real"));
    playlist_figures(dir);
    blocking_figures(dir);
    return 0;
}
