// A playlist listing of more than 1,000 videos goes into the download queue only after a yes; up
// to 1,000 are queued without a question. The engine folder is empty, so nothing reaches the
// network (the queued items' jobs end at once).
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// Each row builds the whole window with scripted answers in place of message boxes, hands it a
// finished listing as an event, and then compares the questions asked, the queue and the log.
class TestPlaylistQuestion : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // The data folder is redirected before any window is made, so the program writes below the
    // temporary folder. Replacing dir_ also deletes the previous row's folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("no-engine"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    void long_listings_ask_first_data() {
        QTest::addColumn<int>("videos");
        // The replies given to yes/no questions, in place of a user; the row that expects no
        // question has none.
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("queued");
        QTest::addColumn<QString>("status");
        // The rows sit on both sides of the limit: 1,000 passes silently and 1,001 asks.
        QTest::newRow("1,000 videos: no question")
            << 1000 << QList<bool>{} << false << 1000
            << "Added 1000 videos from the playlist to the download queue.";
        QTest::newRow("1,001 videos, yes") << 1001 << QList<bool>{true} << true << 1001
                                           << "Added 1001 videos from the playlist to the download queue.";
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
        auto dialogs = std::make_shared<ScriptedDialogs>();
        dialogs->yes_no_answers = answers;
        auto app = make_window(dir_->filePath("app"), dialogs, dir_->filePath("no-engine"));
        const QString url = "https://www.youtube.com/playlist?list=PLlong";
        QList<PlaylistEntry> entries;
        // Every entry has its own link, v0 to v999 for 1,000 videos, so the expected count does
        // not depend on how repeated links are treated.
        for (int i = 0; i < videos; ++i)
            entries << PlaylistEntry{QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i),
                                     QStringLiteral("Video %1").arg(i), QString()};
        QueueItem choices;
        choices.destination = dir_->filePath("downloads");
        choices.file_mode = "MP4 Video";
        choices.resolution = "720p";
        choices.speed_label = "Unlimited";
        // The listing is requested with its choices first, then answered by hand with an event for
        // the same link.
        app->_expand_playlist(url, choices);
        app->handle_event(EngineEvent::playlist(url, entries));

        const QStringList questions = dialogs->texts("yes_no");
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(questions.first(),
                     QStringLiteral("This playlist lists %1 videos. Add all of them to the download queue?")
                         .arg(videos));
        // A no leaves the queue empty: the first 1,000 are not added in its place.
        QCOMPARE(app->downloads().queue().size(), queued);
        // The log keeps the outcome (the status line moves on to the first job).
        QTRY_VERIFY(app->ui().log_text->toPlainText().contains(status));
    }
};

QTEST_MAIN(TestPlaylistQuestion)
#include "test_playlist_question.moc"
