// A playlist listing of more than 1,000 videos goes into the download queue only after a yes; up
// to 1,000 are queued without a question. The engine folder is empty, so nothing reaches the
// network (the queued items' jobs end at once).
#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/storage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;

// Each row runs a DownloadManager of its own through one playlist, from add_playlist() to the
// listing's arrival, and compares the question, the queue and the notices with the row.
class TestPlaylistQuestion : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // Qt Test calls this before each data row, so no row sees the files of another. LOCALAPPDATA
    // has to be set before the test builds its AppStorage, which takes its data folder from there.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("no-engine"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    // The rows stand on both sides of the limit: 1,000 is the last count taken without a question,
    // 1,001 the first that asks. `answers` holds the replies in order and stays empty where no
    // question is expected.
    void long_listings_ask_first_data() {
        QTest::addColumn<int>("videos");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("queued");
        QTest::addColumn<QString>("status");
        QTest::newRow("1,000 videos: no question")
            << 1000 << QList<bool>{} << false << 1000
            << "Added 1000 videos from the playlist to the download queue.";
        QTest::newRow("1,001 videos, yes") << 1001 << QList<bool>{true} << true << 1001
                                           << "Added 1001 videos from the playlist to the download queue.";
        // A no turns down the whole listing: nothing is queued, not even the first 1,000.
        QTest::newRow("1,001 videos, no")
            << 1001 << QList<bool>{false} << true << 0
            << "The playlist's 1001 videos were not added to the download queue.";
    }
    void long_listings_ask_first() {
        QFETCH(int, videos);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, asked);
        QFETCH(int, queued);
        QFETCH(QString, status);
        auto events = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), dir_->filePath("no-engine"), events);
        AppStorage storage(APP_NAME, dir_->filePath("app"));
        Library library(storage);
        DownloadManager downloads(controller, library, storage);
        QStringList questions;
        // The question is added first, so `size() - 1` is its own index. An unexpected question
        // reads past the end of `answers`, where value() gives false, and the count check below
        // reports it.
        downloads.set_playlist_question([&](const QString& question) {
            questions << question;
            return answers.value(questions.size() - 1);
        });
        QStringList notices;
        connect(&downloads, &DownloadManager::notice, this,
                [&](const QString& line, const QString& status) { notices << line + " | " + status; });
        const QString url = "https://www.youtube.com/playlist?list=PLlong";
        QList<PlaylistEntry> entries;
        for (int i = 0; i < videos; ++i)
            entries << PlaylistEntry{QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i),
                                     QStringLiteral("Video %1").arg(i), QString()};
        QueueItem choices;
        choices.destination = dir_->filePath("downloads");
        choices.file_mode = "MP4 Video";
        choices.resolution = "720p";
        choices.speed_label = "Unlimited";
        downloads.add_playlist(url, choices);
        QCOMPARE(notices, QStringList{"Listing the videos of the playlist " + url +
                                      " | Listing the playlist's videos..."});
        // The listing is handed in directly as an engine event. Question, queueing and notice must
        // be done when take() returns, since the checks follow without running an event loop.
        QVERIFY(!downloads.take(EngineEvent::playlist(url, entries)));

        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(questions.first(),
                     QStringLiteral("This playlist lists %1 videos. Add all of them to the download queue?")
                         .arg(videos));
        // The started video stays in the queue: after a yes to 1,001 the queue holds 1,001 while
        // one job exists.
        QCOMPARE(downloads.queue().size(), queued);
        QCOMPARE(notices.last(), status + " | " + status);
        // The first video started at once (it fails at once: no engine).
        QCOMPARE(downloads.jobs().size(), queued > 0 ? 1 : 0);
        downloads.cancel_all();
        // Workers must have ended before this test's controller, storage and event queue are
        // destroyed.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistQuestion)
#include "test_playlist_question.moc"
