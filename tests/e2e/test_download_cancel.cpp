// Cancelling a download with the real yt-dlp and ffmpeg against a local server: while the file
// comes in at a capped speed, and while ffmpeg converts it to MP3. Afterwards no process of the
// job runs, none of its files is left, everything else in the folder is as it was, and the job
// posts nothing more.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Running (not ended) processes whose command line mentions `text`.
QList<qint64> processes_mentioning(const QString& text) {
    QList<qint64> found;
    // The kernel gives command lines as raw bytes, so the text is turned into the file-name
    // encoding before it is compared.
    const QByteArray wanted = QFile::encodeName(text);
    // Each process is a folder of /proc named by its number; names such as "self" or "sys" fail
    // the conversion below and are passed over.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // The line reads like "412 (my prog) S 1 ...". The name in brackets may hold spaces and
        // brackets of its own, so the state letter is looked for two characters after the last
        // ')'.
        const QByteArray stat = read_all(QStringLiteral("/proc/%1/stat").arg(entry));
        const int close = stat.lastIndexOf(')');
        // No bracket means nothing could be read, as when the process ended after the listing.
        // State Z is a process that has ended but was not yet collected by its parent, which does
        // not count as running.
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        // Arguments are parted by zero bytes, so the text has to lie within one argument. A folder
        // also matches every path below it.
        if (read_all(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(wanted))
            found << pid;
    }
    return found;
}

// Hidden and System bring in dot files and broken links too, so a leftover of that sort also makes
// the comparison in check_cancelled fail.
QSet<QString> listing(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

} // namespace

class TestDownloadCancel : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // New for each test. Its unique path is what lets processes_mentioning tell this test's
    // processes from others on the machine.
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;
    // Events of the current test in the order they came; take_events only appends, so last() is
    // the newest.
    QList<EngineEvent> seen_;

    QString downloads() const { return dir_->filePath("downloads"); }

    // Files that were in the folder before the job and must still be there after the cancel, one
    // of them named like the job's own files.
    QMap<QString, QByteArray> plant_others(const QString& job_stem) {
        // init() does not make the downloads folder, so this call has to come before the files are
        // written and the job is started.
        QDir().mkpath(downloads());
        // "half.mp4.part" has the ending of an unfinished download but not the job's name. With
        // the stem "long [long]" the third is "long [long].old.mp3", which fits the job's name and
        // is spared only for having been there before.
        const QMap<QString, QByteArray> others{{"notes.txt", "mine"},
                                               {"half.mp4.part", "another program's"},
                                               {job_stem + ".old.mp3", "an earlier copy"}};
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            write_all(QDir(downloads()).filePath(it.key()), it.value());
        return others;
    }

    void take_events() {
        while (auto event = queue_->try_take())
            seen_ << *event;
    }

    // The checks shared by both cancel tests. Processes are looked at before the folder, since one
    // still running could write files again. A failed check returns from this helper only, and the
    // calling test goes on.
    void check_cancelled(const std::shared_ptr<DownloadHandle>& job,
                         const DownloadHandle::CancelOutcome& outcome,
                         const QMap<QString, QByteArray>& others, const QStringList& expected_removed) {
        QVERIFY(outcome.done);
        QVERIFY2(outcome.kept.isEmpty(), qPrintable(outcome.kept.join(", ")));
        // Each expected file must be among the removed ones; further removed files are allowed, as
        // the folder listing below settles what may remain.
        for (const QString& name : expected_removed)
            QVERIFY2(outcome.removed.contains(QDir(downloads()).filePath(name)),
                     qPrintable(name + " not in " + outcome.removed.join(", ")));
        // No process of the job is left: none in its group, none naming its folder.
        QVERIFY(job->pid() > 0);
        // The two checks cover each other: the search by path finds a process that left the job's
        // group, and the tree finds one whose command line does not name the folder.
        QCOMPARE(processes_mentioning(downloads()), QList<qint64>());
        QVERIFY(!job->tree().alive());
        // The folder holds exactly what it held before, unchanged.
        QCOMPARE(listing(downloads()), QSet<QString>(others.keyBegin(), others.keyEnd()));
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            QCOMPARE(read_all(QDir(downloads()).filePath(it.key())), it.value());
        // Nothing more comes from the job, and it never posts a last record.
        take_events();
        // Events posted before the cancel may still be queued, so they are taken before counting.
        // From then on the count must hold for a second and a half.
        const qsizetype before = seen_.size();
        QTest::qWait(1500);
        take_events();
        QCOMPARE(seen_.size(), before);
        for (const EngineEvent& event : seen_) {
            QCOMPARE(event.job(), job->id());
            QVERIFY2(event.type() == "progress" || event.type() == "log",
                     qPrintable(event.type() + " " + event.message()));
        }
        QVERIFY(!controller_->_process->current());
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/large.mp4", large_mp4(), "video/mp4");
        server_->add_file("/media/long.m4a", long_m4a(), "audio/mp4");
        server_->add_file("/talk/Talk.mp4", large_mp4(), "video/mp4");
        server_->add_page("/talk/page.html", 200, "text/html",
                          "<html><head><title>Talk</title></head><body><video poster=\"thumb.jpg\">"
                          "<source src=\"Talk.mp4\" type=\"video/mp4\"><track kind=\"subtitles\" "
                          "src=\"en.vtt\" srclang=\"en\"></video></body></html>");
        server_->add_page("/talk/en.vtt", 200, "text/vtt", "WEBVTT\n\n00:00.000 --> 00:01.500\nHello\n");
        server_->add_file("/talk/thumb.jpg", sample_jpeg(), "image/jpeg");
        Route stalled;
        stalled.content_type = "video/mp4";
        stalled.body = read_all(large_mp4());
        stalled.stall = true;
        server_->add("/stalled/Talk.mp4", stalled);
    }

    // Runs before each test. The variable and the engine folder are set up before the controller
    // is made, and the queue is kept here so the tests can read what the controller posts.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        link_engine_tools(dir_->filePath("engine"));
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), dir_->filePath("engine"), queue_);
        seen_.clear();
    }

    void cleanup() {
        kill_processes_with_argument(QDir(downloads()).filePath("%(title).180B [%(id)s].%(ext)s"));
        kill_processes_with_argument(QDir(downloads()).filePath("%(title)s.%(ext)s"));
    }

    // The user saves files of their own into the folder while a download runs, under names that
    // begin with the download's: a cancel, and a download that fails, remove only the files
    // yt-dlp wrote (with subtitles and a thumbnail, those too).
    void only_the_files_yt_dlp_wrote_go_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("extras"); // subtitles and the embedded thumbnail
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("cancelled") << "/talk/Talk.mp4" << true << false << "Talk"
                                   << QStringList{"Talk.mp4.part"};
        QTest::newRow("failed") << "/stalled/Talk.mp4" << false << false << "Talk"
                                << QStringList{"Talk.mp4.part"};
        // A page's video is named after the page's title and its place on the page; the
        // subtitles are converted to SRT before the video comes.
        QTest::newRow("cancelled with subtitles and thumbnail")
            << "/talk/page.html" << true << true << "Talk (1)"
            << QStringList{"Talk (1).en.srt", "Talk (1).jpg", "Talk (1).mp4.part"};
    }
    void only_the_files_yt_dlp_wrote_go() {
        QFETCH(QString, path);
        QFETCH(bool, cancel);
        QFETCH(bool, extras);
        QFETCH(QString, stem);
        QFETCH(QStringList, removed);
        QDir().mkpath(downloads());
        DownloadRequest request{
            server_->url(path), downloads(), "MP4 Video", "720p", cancel ? "100K" : QString(),
            QString(),          {},          {},          {}};
        request.choices.name_template = "%(title)s.%(ext)s";
        request.choices.subtitles = extras;
        request.choices.embed_thumbnail = extras;
        // The stalled answer fails the download a few seconds after its first bytes.
        if (!cancel)
            request.choices.extra_options = "--socket-timeout 4 --retries 0";
        const auto job = controller_->start_download_async(request);
        const QString part = QDir(downloads()).filePath(stem + ".mp4.part");
        QVERIFY(QTest::qWaitFor(
            [&] {
                take_events();
                return QFileInfo(part).size() > 0;
            },
            60000));
        const QMap<QString, QByteArray> mine{{stem + ".slides.pdf", "the slides"},
                                             {stem + ".2019.mp4", "last year's talk"}};
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            write_all(QDir(downloads()).filePath(it.key()), it.value());
        if (cancel) {
            const DownloadHandle::CancelOutcome outcome = YtDlpController::cancel_download(job);
            QVERIFY(outcome.done);
            QStringList names;
            for (const QString& file : outcome.removed)
                names << QFileInfo(file).fileName();
            names.sort();
            QCOMPARE(names, removed);
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    take_events();
                    return !seen_.isEmpty() && seen_.last().type() == "error";
                },
                60000));
            QStringList logs;
            for (const EngineEvent& event : seen_)
                logs << event.message();
            QVERIFY2(logs.contains("Removed the failed download's partial files: " + removed.join(", ")),
                     qPrintable(logs.join("\n")));
        }
        QCOMPARE(listing(downloads()), QSet<QString>(mine.keyBegin(), mine.keyEnd()));
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            QCOMPARE(read_all(QDir(downloads()).filePath(it.key())), it.value());
    }

    void cancel_during_a_capped_download() {
        const QMap<QString, QByteArray> others = plant_others("large [large]");
        // "100K" is the speed cap, which keeps the download going long enough to be cancelled
        // midway.
        const auto job = controller_->start_download_async({server_->url("/media/large.mp4"),
                                                            downloads(),
                                                            "MP4 Video",
                                                            "720p",
                                                            "100K",
                                                            QString(),
                                                            {},
                                                            {},
                                                            {}});
        const QString part = QDir(downloads()).filePath("large [large].mp4.part");
        // Under way: bytes on disk and progress reported.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The queue is emptied on each poll, or seen_ would stay empty and the wait would
                // run out. The isEmpty() test guards last().
                take_events();
                return QFileInfo(part).size() > 0 && !seen_.isEmpty() && seen_.last().type() == "progress";
            },
            60000));
        // Shows that the search does find the running job, so that its empty result after the
        // cancel means something.
        QVERIFY(!processes_mentioning(downloads()).isEmpty());
        const DownloadHandle::CancelOutcome outcome = YtDlpController::cancel_download(job);
        check_cancelled(job, outcome, others, {"large [large].mp4.part"});
        // A second cancel of the same job does nothing.
        QVERIFY(!YtDlpController::cancel_download(job).done);
    }

    void cancel_during_the_mp3_conversion() {
        const QMap<QString, QByteArray> others = plant_others("long [long]");
        // No speed cap here: the download should end soon so that the conversion is reached.
        const auto job = controller_->start_download_async({server_->url("/media/long.m4a"),
                                                            downloads(),
                                                            "MP3 Audio",
                                                            "720p",
                                                            QString(),
                                                            QString(),
                                                            {},
                                                            {},
                                                            {}});
        const QString mp3 = QDir(downloads()).filePath("long [long].mp3");
        // ffmpeg is writing the MP3.
        QVERIFY(QTest::qWaitFor(
            [&] {
                take_events();
                // yt-dlp's own arguments hold only the template, so a process naming the finished
                // MP3 path is the converter. The size shows it has begun to write.
                return QFileInfo(mp3).size() > 0 && !processes_mentioning(mp3).isEmpty();
            },
            60000));
        const DownloadHandle::CancelOutcome outcome = YtDlpController::cancel_download(job);
        // Both the unfinished MP3 and its downloaded source must go, since yt-dlp deletes the
        // source only once the conversion is done.
        check_cancelled(job, outcome, others, {"long [long].mp3", "long [long].m4a"});
    }

    // A cancel that comes before yt-dlp has started: nothing starts at all.
    void cancel_before_the_start() {
        const QString marker = dir_->filePath("started");
        // A folder of its own: the real engine folder holds links to the system's tools.
        const QString scripted = dir_->filePath("scripted");
        link_engine_tools(scripted, engine_tool_names(SetupTool::Ffmpeg));
        write_script(scripted, "yt-dlp", "touch '" + marker + "'");
        YtDlpController controller(dir_->path(), scripted, queue_);
        auto job = std::make_shared<DownloadHandle>();
        QVERIFY(job->cancel());
        YtDlpController::_start_download(
            controller, controller._process,
            {"https://youtu.be/x", downloads(), "MP4 Video", "720p", QString(), QString(), {}, {}, {}}, job);
        QVERIFY(job->wait_for_cancel(std::chrono::milliseconds(0)).done);
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(queue_->empty());
        QCOMPARE(job->pid(), 0);
    }

    // The leftovers of a job: new entries that yt-dlp named for the run or that such a name
    // implies, and nothing else.
    void leftovers_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("run_names");
        QTest::addColumn<QStringList>("expected");
        const QString name = "Clip. 2 [id9].mp4";
        QTest::newRow("parts, fragments, merge files")
            << QStringList{"a.txt"}
            << QStringList{"a.txt",
                           "Clip. 2 [id9].f137.mp4.part",
                           "Clip. 2 [id9].f137.mp4.part-Frag3",
                           "Clip. 2 [id9].f140.m4a",
                           "Clip. 2 [id9].temp.mp4",
                           "Clip. 2 [id9].mp4.ytdl",
                           "Clip. 2 [id9].mp4"}
            << QStringList{name, "Clip. 2 [id9].f137.mp4", "Clip. 2 [id9].f140.m4a"}
            << QStringList{"Clip. 2 [id9].f137.mp4.part", "Clip. 2 [id9].f137.mp4.part-Frag3",
                           "Clip. 2 [id9].f140.m4a",      "Clip. 2 [id9].mp4",
                           "Clip. 2 [id9].mp4.ytdl",      "Clip. 2 [id9].temp.mp4"};
        QTest::newRow("files there before stay")
            << QStringList{"Clip. 2 [id9].mp4", "Clip. 2 [id9].mp4.part"}
            << QStringList{"Clip. 2 [id9].mp4", "Clip. 2 [id9].mp4.part", "Clip. 2 [id9].temp.mp4"}
            << QStringList{name} << QStringList{"Clip. 2 [id9].temp.mp4"};
        QTest::newRow("other new files stay")
            << QStringList{}
            << QStringList{"Clip. 2 [id9]x.mp4", "Clip. 2.mp4.part", "other.part", "Clip. 2 [id9].mp3"}
            << QStringList{name, "Clip. 2 [id9].mp3"} << QStringList{"Clip. 2 [id9].mp3"};
        // Saved by the user while the job ran, under names that begin like the job's own.
        QTest::newRow("new files nobody named stay")
            << QStringList{} << QStringList{"Clip. 2 [id9].mp4.part", "Clip. 2 [id9].slides.pdf",
                                            "Clip. 2 [id9].2019.mp4", "Clip. 2 [id9].en.srt",
                                            "Clip. 2 [id9].f99.mp4",  "Clip. 2 [id9].mp4.part-Fragx",
                                            "Clip. 2 [id9].jpg"}
            << QStringList{name} << QStringList{"Clip. 2 [id9].mp4.part"};
        QTest::newRow("no name yet: nothing")
            << QStringList{} << QStringList{"x.part"} << QStringList{} << QStringList{};
    }
    void leftovers() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, run_names);
        QFETCH(QStringList, expected);
        const QString folder = dir_->filePath("left");
        QDir().mkpath(folder);
        for (const QString& name : after)
            write_all(folder + "/" + name, "x");
        QDir().mkpath(folder + "/Clip. 2 [id9].folder"); // a folder is never taken
        QStringList found =
            YtDlpController::_job_leftovers(folder, QSet<QString>(before.begin(), before.end()),
                                            run_names + QStringList{"Clip. 2 [id9].folder"});
        found.sort();
        QStringList wanted;
        for (const QString& name : expected)
            wanted << folder + "/" + name;
        wanted.sort();
        QCOMPARE(found, wanted);
    }
};

// Runs without a display; the event loop that the waits need is still there.
QTEST_GUILESS_MAIN(TestDownloadCancel)
#include "test_download_cancel.moc"
