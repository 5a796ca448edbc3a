// The downloads without a window: the manager runs queued links by itself with the real yt-dlp
// against a server of the test's own, never more at once than it is told, in queue order; a failed
// item keeps yt-dlp's reason, a cancelled one leaves nothing behind, every saved file joins the
// library, and a queue read again after a stop waits again.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/storage.h"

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
    std::unique_ptr<AppStorage> storage_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<DownloadManager> downloads_;
    // What the manager told: the ids of the items in the order they started, the most jobs that
    // ran at once, and the jobs' ends by job id.
    QList<quint64> started_;
    int most_at_once_ = 0;
    QHash<quint64, QString> ends_;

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

    // The window's pump: hands every record to the manager until no job runs and nothing waits.
    // Hands the manager every record the workers posted, as the window's pump does.
    void pump() {
        while (auto event = queue_->try_take()) {
            if (downloads_->hears(*event))
                downloads_->take(*event);
        }
    }

    bool run_until_idle() {
        return QTest::qWaitFor(
            [&] {
                pump();
                return !downloads_->busy() && downloads_->queue().next_waiting() < 0;
            },
            JOB_TIMEOUT_MS);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        for (const QString name : {"b", "c", "d"})
            server_->add_file("/media/" + name + ".mp4", sample_mp4(), "video/mp4");
        // A few seconds: the details fetched beside its job (yt-dlp reads only the headers of a
        // direct link) come before the job ends, even on a busy machine.
        Route quarter_speed;
        quarter_speed.content_type = "video/mp4";
        quarter_speed.body = read_all(sample_mp4());
        quarter_speed.rate = quarter_speed.body.size() / 4;
        server_->add("/media/a.mp4", quarter_speed);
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
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        storage_ = std::make_unique<AppStorage>(APP_NAME, dir_->path());
        library_ = std::make_unique<Library>(*storage_);
        downloads_ = std::make_unique<DownloadManager>(*controller_, *library_, *storage_);
        started_.clear();
        most_at_once_ = 0;
        ends_.clear();
        connect(downloads_.get(), &DownloadManager::job_started, this,
                [this](const DownloadManager::Job& job) {
                    started_ << job.item_id;
                    most_at_once_ = std::max(most_at_once_, static_cast<int>(downloads_->jobs().size()));
                });
        connect(downloads_.get(), &DownloadManager::job_finished, this,
                [this](const DownloadManager::Job& job, const DownloadRecord& entry, bool) {
                    ends_.insert(job.id, "saved " + entry.filepath);
                });
        connect(downloads_.get(), &DownloadManager::job_failed, this,
                [this](const DownloadManager::Job& job, const DownloadManager::Failure& failure, bool) {
                    ends_.insert(job.id, "failed " + failure.message);
                });
    }

    void cleanup() {
        downloads_->cancel_all();
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        downloads_.reset();
        library_.reset();
        storage_.reset();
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
        QCOMPARE(
            DownloadManager::request_for(choices),
            (DownloadRequest{"https://youtu.be/x", "/videos", "MP3 Audio", "720p", rate, "x", {}, {}, {}}));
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
        // Each saved file is a library entry, newest first, titled by the link's details, which
        // the manager fetched beside the job (they come first: "a" is served slowly).
        QCOMPARE(library_->size(), 2);
        QCOMPARE(library_->at(0).url, server_->url("/media/b.mp4"));
        QCOMPARE(library_->at(0).filepath, QDir(folder()).filePath("b [b].mp4"));
        QCOMPARE(library_->at(1).title, QString("a"));
        QCOMPARE(library_->at(1).video_id, QString("a"));
    }

    void slots_are_never_exceeded() {
        downloads_->set_downloads_at_once(9);
        QCOMPARE(downloads_->downloads_at_once(), DownloadManager::MAX_AT_ONCE);
        downloads_->set_downloads_at_once(0);
        QCOMPARE(downloads_->downloads_at_once(), DownloadManager::MIN_AT_ONCE);
        downloads_->set_downloads_at_once(2);
        const QList<quint64> ids = downloads_->add(
            {item("/media/a.mp4"), item("/media/b.mp4"), item("/media/c.mp4"), item("/media/d.mp4")});
        QCOMPARE(started_, ids.mid(0, 2));
        QCOMPARE(states(*downloads_),
                 QStringList({"Downloading 0.0 %", "Downloading 0.0 %", "Waiting", "Waiting"}));
        QVERIFY(run_until_idle());
        QCOMPARE(started_, ids);
        QCOMPARE(most_at_once_, 2);
        QCOMPARE(states(*downloads_), QStringList(4, "Done"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 4);
    }

    // Nothing but the manager starts items: a retried one, and waiting ones once more may run.
    void a_retry_and_a_raised_limit_start_waiting_items() {
        const QList<quint64> ids = downloads_->add({item("/media/gone.mp4")});
        QVERIFY(run_until_idle());
        QVERIFY(states(*downloads_).at(0).startsWith("Failed: ERROR:"));
        QVERIFY(downloads_->retry(ids[0]));
        QCOMPARE(started_, (QList<quint64>{ids[0], ids[0]}));
        QVERIFY(run_until_idle());

        // A stand-in job holds the one slot; the new item waits until a second may run.
        const quint64 holder = downloads_->track(DownloadRequest{}, std::make_shared<DownloadHandle>()).id;
        const QList<quint64> more = downloads_->add({item("/media/a.mp4")});
        QCOMPARE(states(*downloads_).at(1), QString("Waiting"));
        downloads_->set_downloads_at_once(2);
        QCOMPARE(started_.last(), more[0]);
        downloads_->untrack(holder);
        QVERIFY(run_until_idle());
        QCOMPARE(states(*downloads_).at(1), QString("Done"));
    }

    void cancel_a_running_and_a_waiting_item() {
        const QList<quint64> ids = downloads_->add({item("/media/slow.mp4"), item("/media/a.mp4")});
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
        QVERIFY(!downloads_->hears(EngineEvent::log("late").from_job(job)));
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
        QVERIFY(run_until_idle());
        QVERIFY2(
            ends_[second].startsWith(
                "failed Another download is saving \u201cpaced [paced].mp4\u201d in this folder right now"),
            qPrintable(ends_[second]));
        QCOMPARE(ends_[first], "saved " + paced_file());
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"paced [paced].mp4"});
        QCOMPARE(QFileInfo(paced_file()).size(), QFileInfo(sample_mp4()).size());
    }

    // An item that was downloading when the program stopped waits again in the next run.
    void a_stopped_run_waits_again() {
        const QList<quint64> ids = downloads_->add({item("/media/a.mp4"), item("/media/b.mp4")});
        QCOMPARE(started_, ids.mid(0, 1));
        downloads_->save_queue_now();
        downloads_->cancel_all();
        DownloadManager again(*controller_, *library_, *storage_);
        again.load_queue();
        QCOMPARE(states(again), QStringList({"Waiting", "Waiting"}));
        QCOMPARE(again.queue().items().at(0).url, server_->url("/media/a.mp4"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "test_download_manager.moc"
