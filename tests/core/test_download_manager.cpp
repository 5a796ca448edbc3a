// The downloads without a window: the manager runs queued links with the real yt-dlp against a
// server of the test's own, never more at once than it is told, in queue order; a failed item
// keeps yt-dlp's reason, a cancelled one leaves nothing behind, and a queue read again after a
// stop waits again.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int JOB_TIMEOUT_MS = 180000;

QStringList states(const DownloadManager& downloads) {
    QStringList out;
    for (const QueueItem& item : downloads.queue().items())
        out << item.state_text();
    return out;
}

} // namespace

class TestDownloadManager : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;
    std::unique_ptr<DownloadManager> downloads_;
    // What the window would see: the ids of the items in the order they started, and the most jobs
    // that ran at once.
    QList<quint64> started_;
    int most_at_once_ = 0;

    QString folder() const { return dir_->filePath("downloads"); }

    QueueItem item(const QString& path, const QString& speed = "Unlimited") const {
        QueueItem item;
        item.url = server_->url(path);
        item.destination = folder();
        item.file_mode = FORMAT_OPTIONS.first();
        item.resolution = "Best available";
        item.speed_label = speed;
        return item;
    }

    // Starts waiting items while slots are free, as the window does after every change.
    void start_waiting() {
        while (const quint64 id = downloads_->take_next_waiting()) {
            downloads_->start(DownloadManager::request_for(*downloads_->queue().find(id)), id);
            started_ << id;
            most_at_once_ = std::max(most_at_once_, static_cast<int>(downloads_->jobs().size()));
        }
    }

    // Hands the jobs' records to the manager until no job runs and nothing waits.
    bool run_until_idle() {
        start_waiting();
        return QTest::qWaitFor(
            [&] {
                while (auto event = queue_->try_take()) {
                    if (downloads_->ignores(event->job()))
                        continue;
                    if (event->kind() == EventKind::Progress)
                        downloads_->note_progress(*event);
                    else if (event->kind() == EventKind::Log)
                        downloads_->note_log(*event);
                    else if (event->kind() == EventKind::Complete || event->kind() == EventKind::Error ||
                             event->kind() == EventKind::Skipped)
                        downloads_->finish(*event);
                    start_waiting();
                }
                return !downloads_->busy() && downloads_->queue().next_waiting() < 0;
            },
            JOB_TIMEOUT_MS);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        for (const QString name : {"a", "b", "c", "d"})
            server_->add_file("/media/" + name + ".mp4", sample_mp4(), "video/mp4");
        Route slow;
        slow.content_type = "video/mp4";
        slow.body = read_all(large_mp4());
        slow.rate = 64 * 1024;
        server_->add("/media/slow.mp4", slow);
        // A few seconds long: two jobs of it overlap.
        Route paced;
        paced.content_type = "video/mp4";
        paced.body = read_all(sample_mp4());
        paced.rate = 8 * 1024;
        server_->add("/media/paced.mp4", paced);
    }

    QString paced_file() const { return QDir(folder()).filePath("paced [paced].mp4"); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(folder());
        link_engine_tools(dir_->filePath("engine"));
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), dir_->filePath("engine"), queue_);
        downloads_ = std::make_unique<DownloadManager>(*controller_, dir_->filePath("queue.json"));
        started_.clear();
        most_at_once_ = 0;
    }

    void cleanup() {
        downloads_->cancel_all();
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        downloads_.reset();
        controller_.reset();
    }

    void request_for_takes_every_choice_data() {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("rate");
        QTest::newRow("unlimited") << "Unlimited"
                                   << "";
        QTest::newRow("capped") << "2 Mbps"
                                << "250K";
        QTest::newRow("unknown label") << "fast please"
                                       << "";
    }
    void request_for_takes_every_choice() {
        QFETCH(QString, speed);
        QFETCH(QString, rate);
        QueueItem choices;
        choices.url = "https://youtu.be/x";
        choices.destination = "/videos";
        choices.file_mode = "MP3 Audio";
        choices.resolution = "720p";
        choices.speed_label = speed;
        choices.known_video_id = "x";
        choices.title = "not part of a request";
        QCOMPARE(DownloadManager::request_for(choices),
                 (DownloadRequest{"https://youtu.be/x", "/videos", "MP3 Audio", "720p", rate, "x", {}, {}}));
    }

    void one_at_a_time_in_order_with_reasons() {
        QCOMPARE(downloads_->downloads_at_once(), 1);
        const QList<quint64> ids =
            downloads_->add({item("/media/a.mp4"), item("/media/gone.mp4"), item("/media/b.mp4")});
        QVERIFY(run_until_idle());
        QCOMPARE(started_, ids);
        QCOMPARE(most_at_once_, 1);
        const QStringList got = states(*downloads_);
        QCOMPARE(got[0], QString("Done"));
        QCOMPARE(got[2], QString("Done"));
        // yt-dlp's own "ERROR:" line leads the failed item's reason.
        const QString error = downloads_->queue().items().at(1).error;
        QVERIFY2(error.startsWith("ERROR:") && error.contains("404"), qPrintable(error));
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2);
    }

    void slots_are_never_exceeded() {
        downloads_->set_downloads_at_once(9);
        QCOMPARE(downloads_->downloads_at_once(), DownloadManager::MAX_AT_ONCE);
        downloads_->set_downloads_at_once(0);
        QCOMPARE(downloads_->downloads_at_once(), DownloadManager::MIN_AT_ONCE);
        downloads_->set_downloads_at_once(2);
        const QList<quint64> ids = downloads_->add(
            {item("/media/a.mp4"), item("/media/b.mp4"), item("/media/c.mp4"), item("/media/d.mp4")});
        start_waiting();
        QCOMPARE(started_, ids.mid(0, 2));
        QCOMPARE(states(*downloads_),
                 QStringList({"Downloading 0.0 %", "Downloading 0.0 %", "Waiting", "Waiting"}));
        QVERIFY(run_until_idle());
        QCOMPARE(started_, ids);
        QCOMPARE(most_at_once_, 2);
        QCOMPARE(states(*downloads_), QStringList(4, "Done"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 4);
    }

    void cancel_a_running_and_a_waiting_item() {
        const QList<quint64> ids = downloads_->add({item("/media/slow.mp4"), item("/media/a.mp4")});
        start_waiting();
        QCOMPARE(started_, ids.mid(0, 1));
        // The waiting item will not start.
        QVERIFY(downloads_->cancel_item(ids[1]));
        QCOMPARE(states(*downloads_).at(1), QString("Cancelled"));
        QVERIFY(!downloads_->cancel_item(ids[1]));
        // The running one, once yt-dlp has written part of its file.
        QVERIFY(QTest::qWaitFor([&] { return !QDir(folder()).entryList(QDir::Files).isEmpty(); },
                                JOB_TIMEOUT_MS));
        const quint64 job = downloads_->job_for_item(ids[0])->id;
        std::optional<DownloadHandle::CancelOutcome> outcome;
        QVERIFY(downloads_->cancel_item(ids[0], &outcome));
        QVERIFY(outcome && outcome->done);
        QVERIFY(!outcome->removed.isEmpty());
        QVERIFY(downloads_->ignores(job));
        QVERIFY(!downloads_->busy());
        QCOMPARE(states(*downloads_), QStringList({"Cancelled", "Cancelled"}));
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{});
        QCOMPARE(started_, ids.mid(0, 1));
    }

    // One link queued twice into one folder never runs twice at once: the second waits (a later
    // item goes first), then finds the first one's file there and says so. The file stays whole.
    void one_link_twice_runs_once_at_a_time() {
        downloads_->set_downloads_at_once(2);
        const QList<quint64> ids =
            downloads_->add({item("/media/paced.mp4"), item("/media/paced.mp4"), item("/media/a.mp4")});
        start_waiting();
        QCOMPARE(started_, (QList<quint64>{ids[0], ids[2]}));
        QCOMPARE(states(*downloads_).at(1), QString("Waiting"));
        QVERIFY(run_until_idle());
        const QStringList got = states(*downloads_);
        QCOMPARE(got[0], QString("Done"));
        QVERIFY2(got[1].startsWith(
                     "Skipped: Not downloaded: the download folder already holds \u201cpaced [paced].mp4"),
                 qPrintable(got[1]));
        QCOMPARE(got[2], QString("Done"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files, QDir::Name),
                 QStringList({"a [a].mp4", "paced [paced].mp4"}));
        QCOMPARE(QFileInfo(paced_file()).size(), QFileInfo(sample_mp4()).size());
    }

    // Cancelling the older of two items of one link removes only its own partial files; the other
    // then downloads whole.
    void cancelling_one_of_two_items_of_one_link() {
        downloads_->set_downloads_at_once(2);
        const QList<quint64> ids = downloads_->add({item("/media/paced.mp4"), item("/media/paced.mp4")});
        start_waiting();
        QCOMPARE(started_, ids.mid(0, 1));
        QVERIFY(QTest::qWaitFor([&] { return !QDir(folder()).entryList(QDir::Files).isEmpty(); },
                                JOB_TIMEOUT_MS));
        std::optional<DownloadHandle::CancelOutcome> outcome;
        QVERIFY(downloads_->cancel_item(ids[0], &outcome));
        QVERIFY(outcome && outcome->done && !outcome->removed.isEmpty());
        QVERIFY(run_until_idle());
        QCOMPARE(states(*downloads_), QStringList({"Cancelled", "Done"}));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"paced [paced].mp4"});
        QCOMPARE(QFileInfo(paced_file()).size(), QFileInfo(sample_mp4()).size());
    }

    // Two jobs started side by side that would write one file (the URL box's download and a queued
    // one, say): the second stops before it writes anything and says why; the first one's file
    // is whole and nothing of it was removed.
    void a_second_job_of_the_same_file_stops() {
        const DownloadRequest request = DownloadManager::request_for(item("/media/paced.mp4"));
        const quint64 first = downloads_->start(request).id;
        QVERIFY(QTest::qWaitFor([&] { return !QDir(folder()).entryList(QDir::Files).isEmpty(); },
                                JOB_TIMEOUT_MS));
        const quint64 second = downloads_->start(request).id;
        QHash<quint64, EngineEvent> ends;
        QStringList lines;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (auto event = queue_->try_take()) {
                    if (event->kind() == EventKind::Log)
                        lines << event->message();
                    else if (event->kind() != EventKind::Progress && downloads_->finish(*event))
                        ends.insert(event->job(), *event);
                }
                return ends.size() == 2;
            },
            JOB_TIMEOUT_MS));
        QCOMPARE(ends[second].kind(), EventKind::Error);
        QVERIFY2(ends[second].message().startsWith(
                     "Another download is saving \u201cpaced [paced].mp4\u201d in this folder right now"),
                 qPrintable(ends[second].message()));
        QVERIFY2(ends[first].kind() == EventKind::Complete,
                 qPrintable(ends[first].message() + lines.join('\n')));
        QCOMPARE(ends[first].file_path(), paced_file());
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"paced [paced].mp4"});
        QCOMPARE(QFileInfo(paced_file()).size(), QFileInfo(sample_mp4()).size());
    }

    // An item that was downloading when the program stopped waits again in the next run.
    void a_stopped_run_waits_again() {
        const QList<quint64> ids = downloads_->add({item("/media/a.mp4"), item("/media/b.mp4")});
        QVERIFY(downloads_->take_next_waiting() == ids[0]);
        downloads_->save_queue_now();
        DownloadManager again(*controller_, dir_->filePath("queue.json"));
        again.load_queue();
        QCOMPARE(states(again), QStringList({"Waiting", "Waiting"}));
        QCOMPARE(again.queue().items().at(0).url, server_->url("/media/a.mp4"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "test_download_manager.moc"
