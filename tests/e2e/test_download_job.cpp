/*
 * Runs download jobs through YtDlpController, against a local HttpServer or a shell script that
 * plays yt-dlp, and checks the events they post and the files they leave. The served files are set
 * up once; init() gives each test its own temporary folder, which holds the engine tools and the
 * downloads. Most tests hand an engine folder and a request to run(), which starts the job, takes
 * events from queue_ up to the final one, then waits for the workers to end. Tests that need a job
 * still under way call controller() and start_download_async() themselves, and read queue_
 * directly or through take_until_final().
 */
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/value_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The types that end a job. The waiting loops stop on these, so a final type left out here would
// make them run into their timeout.
bool is_final(const EngineEvent& event) {
    return event.type() == "complete" || event.type() == "error" || event.type() == "skipped";
}

// One event as a line of text, for comparing whole sequences.
QString describe(const EngineEvent& event) {
    // The number goes in first and prints without trailing zeros, so 10.0 reads "10". The four
    // texts then go in with one call, which does not look for place markers in the text it has
    // just inserted.
    if (event.type() == "progress")
        return QStringLiteral("progress %1|%2|%3|%4|%5")
            .arg(event.progress().progress)
            .arg(event.progress().downloaded, event.progress().total, event.progress().eta,
                 event.progress().speed);
    if (event.type() == "complete")
        return "complete " + event.file_path();
    return event.type() + " " + event.message();
}

} // namespace

// Members are destroyed in reverse order, so the controller goes first, then its queue, then the
// folder and the server its jobs use.
class TestDownloadJob : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;

    // The folder lies in the test's own directory, so it is linked on the first call in each test
    // and reused by later ones, as when a test runs two jobs.
    QString real_engine() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return engine;
    }

    // A stand-in for yt-dlp running `script`. As yt-dlp does, it prints the job's marker lines
    // with the run's token, which it finds in its arguments: "$T" holds it, and
    // "$FILE" and "$PROGRESS" begin a file and a progress marker line of the run.
    QString scripted_engine(const QString& script) {
        const QString engine = dir_->filePath("scripted");
        // The tools are linked once per test, but the script below is written on every call, so
        // one test can run several scripts in turn.
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine, engine_tool_names(SetupTool::Ffmpeg));
        // The loop looks for the argument that starts with "after_move:QVS_FILE|", strips that
        // prefix and cuts the rest at its first bar: "after_move:QVS_FILE|ab12|..." leaves T=ab12.
        // FILE is then "QVS_FILE|ab12|", and a script adds the path. PROGRESS also carries two
        // quoted file names, so a script adds only the percentage and the fields after it.
        write_script(
            engine, "yt-dlp",
            "for a in \"$@\"; do case \"$a\" in after_move:QVS_FILE\\|*) "
            "T=${a#after_move:QVS_FILE|}; T=${T%%|*};; esac; done\n"
            "FILE=\"QVS_FILE|$T|\"; PROGRESS=\"QVS_PROGRESS|$T|\\\"a.mp4.part\\\"|\\\"a.mp4\\\"|\"\n" +
                script);
        return engine;
    }

    // The queue is replaced along with the controller, so a test reads only what is posted to the
    // new one. The returned reference lasts until the next call, which destroys the controller
    // behind it.
    YtDlpController& controller(const QString& engine) {
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), engine, queue_);
        return *controller_;
    }

    // The fields are filled by position, so their order here must follow the struct. The
    // destination is only named, not created: making it is left to the job, and one test checks
    // that it stays absent.
    DownloadRequest request(const QString& url, const QString& mode = "MP4 Video",
                            const QString& resolution = "Best available", const QString& speed = QString()) {
        return DownloadRequest{url, dir_->filePath("downloads"), mode, resolution, speed, QString(), {}, {},
                               {}};
    }

    // Takes events until the job's final one; fails the test when it does not come in time.
    QList<EngineEvent> take_until_final(int timeout_ms = 120000) {
        QList<EngineEvent> events;
        const bool done = QTest::qWaitFor(
            [&] {
                // Stops right at the final event and leaves anything behind it in the queue, which
                // is what lets run() notice an event that came too late.
                while (auto event = queue_->try_take()) {
                    events << *event;
                    if (is_final(*event))
                        return true;
                }
                return false;
            },
            timeout_ms);
        // The extra event makes a caller's check of the last event fail with a readable name, and
        // keeps the list from being empty, since last() needs at least one element.
        if (!done)
            events << EngineEvent::named("timeout");
        return events;
    }

    // Blocks until the job is over. Faults in the ending are reported as extra events at the end
    // of the list, so a test that compares the last event, or the whole sequence, catches them
    // without a check of its own.
    QList<EngineEvent> run(const QString& engine, const DownloadRequest& req) {
        controller(engine).start_download_async(req);
        QList<EngineEvent> events = take_until_final();
        // Once the worker has ended nothing more can arrive.
        if (!QTest::qWaitFor([] { return running_workers() == 0; }, 30000))
            events << EngineEvent::named("worker still running");
        // Looked at only after the wait for the workers; earlier, a worker still running could
        // post after the check.
        if (!queue_->empty())
            events << EngineEvent::named("event after the final one");
        return events;
    }

    static QList<EngineEvent> of_type(const QList<EngineEvent>& events, const QString& type) {
        QList<EngineEvent> found;
        for (const EngineEvent& event : events)
            if (event.type() == type)
                found << event;
        return found;
    }

private slots:
    // Qt Test calls this once before the first test, and init() before every test function and
    // every data row.
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_dash_folder("/dash", dash_1080_720_folder());
        // Two links whose files take one name, "clip [clip].mp4".
        server_->add_file("/a/clip.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/b/clip.mp4", sample_mp4(), "video/mp4");
        // A page that takes seconds to come, with a video in it.
        Route page;
        page.content_type = "text/html";
        page.body = "<html><head><title>Slow page</title></head><body><video src=\"/media/sample.mp4\">"
                    "</video>" +
                    QByteArray(6000, ' ') + "</body></html>";
        // More than 6000 bytes at 1500 a second take over four seconds, which leaves
        // a_left_out_link_takes_no_other_file() time to start its second job while the first is
        // still reading this page.
        page.rate = 1500;
        server_->add("/slow/page.html", page);
    }

    void init() {
        // Replacing the pointer deletes the previous test's folder with all it saved. No test
        // finds another's downloads, so the same file names can be used again.
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    // One job per format from the same served clip: the saved file, its details and the progress.
    void download_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("as_served"); // the file is the served one, byte for byte
        QTest::addColumn<int>("streams");
        // The choice is an upper limit: the clip is 240p, so asking for 720p still gives the 240p
        // file, unchanged and with both its streams.
        QTest::newRow("MP4 Video") << "MP4 Video"
                                   << "720p"
                                   << "sample [sample].mp4"
                                   << "240p"
                                   << "MP4" << true << 2;
        // The resolution choice has no effect on audio. The file is converted, so it differs from
        // the served one and has a single stream.
        QTest::newRow("MP3 Audio") << "MP3 Audio"
                                   << "1080p"
                                   << "sample [sample].mp3"
                                   << "Audio"
                                   << "MP3" << false << 1;
    }
    void download() {
        QFETCH(QString, mode);
        QFETCH(QString, choice);
        QFETCH(QString, file);
        QFETCH(QString, resolution);
        QFETCH(QString, type);
        QFETCH(bool, as_served);
        QFETCH(int, streams);
        const QList<EngineEvent> events =
            run(real_engine(), request(server_->url("/media/sample.mp4"), mode, choice));
        const EngineEvent final_event = events.last();
        QCOMPARE(describe(final_event), "complete " + dir_->filePath("downloads/" + file));
        const QString path = final_event.file_path();
        // The expected size text is worked out from the saved file, so the row need not know how
        // large the converted MP3 turns out.
        QCOMPARE(final_event.media_info(),
                 (MediaInfo{format_bytes(static_cast<double>(QFileInfo(path).size())), resolution, type,
                            "0:02", streams}));
        if (as_served)
            QCOMPARE(read_all(path), read_all(sample_mp4()));
        const QList<EngineEvent> progress = of_type(events, "progress");
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().progress().progress, 100.0);
        // The slot must be empty once the job is over, or a later stop request would address a
        // process that has ended.
        QVERIFY(!controller_->_process->current());
    }

    void dash_resolution_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("resolution");
        QTest::newRow("720p") << "720p"
                              << "720p";
        QTest::newRow("1080p") << "1080p"
                               << "1080p";
        // The manifest offers 1080p and 720p, so "best" must give the larger, while the 720p row
        // shows that a limit really leaves the larger one out.
        QTest::newRow("best") << "Best available"
                              << "1080p";
    }
    void dash_resolution() {
        QFETCH(QString, choice);
        QFETCH(QString, resolution);
        const QList<EngineEvent> events =
            run(real_engine(), request(server_->url("/dash/manifest.mpd"), "MP4 Video", choice));
        const EngineEvent final_event = events.last();
        QCOMPARE(describe(final_event), "complete " + dir_->filePath("downloads/manifest [manifest].mp4"));
        QCOMPARE(final_event.media_info().resolution, resolution);
        QCOMPARE(final_event.media_info().duration_text, QString("0:01"));
    }

    void rate_capped_download_reports_progress() {
        // The "40K" limit stretches the transfer of a small clip so that several progress events
        // come before the end.
        const QList<EngineEvent> events =
            run(real_engine(), request(server_->url("/media/sample.mp4"), "MP4 Video", "360p", "40K"));
        QCOMPARE(events.last().type(), QString("complete"));
        const QList<EngineEvent> progress = of_type(events, "progress");
        QVERIFY2(progress.size() >= 4, qPrintable(QString::number(progress.size())));
        // Starts below zero so that a first event of 0 percent passes the check that progress
        // never goes back.
        double last_percent = -1;
        bool eta_read = false;
        for (const EngineEvent& event : progress) {
            QVERIFY2(event.progress().progress >= last_percent, qPrintable(describe(event)));
            last_percent = event.progress().progress;
            const QString eta = event.progress().eta;
            // One positive time left before 100 percent is enough. Text that does not parse counts
            // as 0, so events without a usable estimate are passed over rather than failed.
            if (event.progress().progress < 100 && parse_eta_seconds(eta).value_or(0) > 0)
                eta_read = true;
            const DownloadProgress& fields = event.progress();
            // The fields must arrive without the padding that a progress line can carry: "
            // 1.00KiB/s" in the line has to be "1.00KiB/s" here.
            for (const QString* field : {&fields.downloaded, &fields.total, &fields.eta, &fields.speed})
                QVERIFY2(!field->isEmpty() && *field == field->trimmed(), qPrintable(describe(event)));
        }
        QVERIFY(eta_read);
        QCOMPARE(last_percent, 100.0);
    }

    void not_found_ends_in_error_after_ytdlp_line() {
        const QList<EngineEvent> events = run(real_engine(), request(server_->url("/media/missing.mp4")));
        QCOMPARE(describe(events.last()), QString("error yt-dlp stopped before the download finished."));
        bool logged = false;
        // The final event carries only the general text, so the cause, the 404, must be found in
        // the lines yt-dlp printed, which arrive as log events.
        for (const EngineEvent& event : of_type(events, "log"))
            logged = logged || (event.message().startsWith("ERROR:") && event.message().contains("404"));
        QVERIFY(logged);
    }

    void missing_tool_starts_nothing() {
        const QString engine = dir_->filePath("partial");
        // Leaves out ffplay alone. The yt-dlp put beside these tools would create the marker file
        // if it ran, so the missing marker shows that the tools are checked before anything is
        // started.
        link_engine_tools(engine, {"ffmpeg", "ffprobe"});
        const QString marker = dir_->filePath("started");
        write_script(engine, "yt-dlp", "touch '" + marker + "'");
        const QList<EngineEvent> events = run(engine, request(server_->url("/media/sample.mp4")));
        QCOMPARE(events.size(), 1);
        QCOMPARE(describe(events.first()), QString("error Missing required tools: ffplay"));
        QVERIFY(!QFileInfo::exists(marker));
        // The destination is not created either: the tool check comes before the folder is made.
        QVERIFY(!QFileInfo::exists(dir_->filePath("downloads")));
    }

    void folder_that_cannot_be_made() {
        // A plain file as the parent makes creating the folder fail whatever the user's rights
        // are. The script would exit with 0 and end in a skip, so an error here can only come from
        // the folder.
        write_all(dir_->filePath("plain-file"), "x");
        DownloadRequest req = request("https://youtu.be/x");
        req.destination = dir_->filePath("plain-file/sub");
        const QList<EngineEvent> events = run(scripted_engine("exit 0"), req);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().type(), QString("error"));
        QVERIFY2(events.first().message().contains(req.destination), qPrintable(events.first().message()));
    }

    // Output the real yt-dlp cannot be made to print on demand. A run that ends well without
    // naming or leaving a file saved nothing: it ends as a skip, never as a download.
    void odd_output_data() {
        const QString NOTHING_SAVED =
            "skipped Not downloaded: yt-dlp ended without saving a file for this link. "
            "The log shows what it said.";
        QTest::addColumn<QString>("script"); // {dest} stands for the destination folder
        QTest::addColumn<QStringList>("expected");
        // Each CR ends a line and the empty line between two CRs is dropped. The ": >" creates the
        // empty file that the marker names, as a job ends as complete only with a file there.
        QTest::newRow("CR-only lines")
            << ": > '{dest}/a.mp4'; printf '%s 10.0%%| 1.00KiB| 10.00KiB|00:09| 1.00KiB/s\\rhello\\r\\r"
               "%s\"{dest}/a.mp4\"\\r' \"$PROGRESS\" \"$FILE\""
            << QStringList{"progress 10|1.00KiB|10.00KiB|00:09|1.00KiB/s", "log hello",
                           "complete {dest}/a.mp4"};
        QTest::newRow("CR LF and LF lines") << "printf 'one\\r\\ntwo\\n\\nthree\\r\\n'"
                                            << QStringList{"log one", "log two", "log three", NOTHING_SAVED};
        // The CR ends "one" at once, and the LF that comes 0.3 seconds later must not add a line.
        // "two" has no line end at all and is still reported when the output closes.
        QTest::newRow("CR LF split between writes") << "printf 'one\\r'; sleep 0.3; printf '\\ntwo'"
                                                    << QStringList{"log one", "log two", NOTHING_SAVED};
        // Octal 351 and 377 are the bytes 0xE9 and 0xFF, which are not valid UTF-8 here. Each
        // becomes one replacement character and the text around them is kept.
        QTest::newRow("undecodable bytes")
            << "printf 'caf\\351 \\377ok\\n'"
            << QStringList{QString("log caf") + QChar(0xfffd) + " " + QChar(0xfffd) + "ok", NOTHING_SAVED};
        // With no token and too few fields this is no progress report, so the whole line is shown
        // as it came rather than dropped.
        QTest::newRow("short marker line is a log line")
            << "printf 'QVS_PROGRESS|50%%|1|2\\n'" << QStringList{"log QVS_PROGRESS|50%|1|2", NOTHING_SAVED};
        // A marker line is the run's only with its token: one without it, or with another, is a
        // log line, whatever it names.
        QTest::newRow("marker without the token")
            << ": > '{dest}/a.mp4'; printf 'QVS_FILE|{dest}/a.mp4\\nQVS_FILE|0123|\"{dest}/a.mp4\"\\n'"
            << QStringList{"log QVS_FILE|{dest}/a.mp4", "log QVS_FILE|0123|\"{dest}/a.mp4\"", NOTHING_SAVED};
        // The second path is also padded with spaces inside and after its quotes; both quotes and
        // padding must go before the path is used.
        QTest::newRow("second file marker wins")
            << ": > '{dest}/first.mp4'; : > '{dest}/second.mp4'; "
               "printf '%s\"{dest}/first.mp4\"\\n%s\"   {dest}/second.mp4   \"   \\n' \"$FILE\" \"$FILE\""
            << QStringList{"complete {dest}/second.mp4"};
        QTest::newRow("error line then exit 1")
            << "echo 'ERROR: something broke' >&2; exit 1"
            << QStringList{"log ERROR: something broke",
                           "error yt-dlp stopped before the download finished."};
        // Naming a file is not enough: a failed exit decides the final event, and no "complete" is
        // posted.
        QTest::newRow("marker then exit 1")
            << "printf '%s\"{dest}/a.mp4\"\\n' \"$FILE\"; exit 3"
            << QStringList{"error yt-dlp stopped before the download finished."};
        // The path starts with the destination's text but "/.." leads out of it, so comparing the
        // beginning of the two strings would not be enough. The marker is ignored, which leaves
        // the run with no file: a skip.
        QTest::newRow("marker outside the folder")
            << "printf '%s\"{dest}/../family.mp4\"\\n' \"$FILE\""
            << QStringList{
                   "log Ignored a file yt-dlp named outside the download folder: {dest}/../family.mp4",
                   NOTHING_SAVED};
        // An ignored marker does not turn a failed run into a skip; the exit code still makes it
        // an error.
        QTest::newRow("marker elsewhere, then exit 3")
            << "printf '%s\"/etc/hostname\"\\n' \"$FILE\"; exit 3"
            << QStringList{"log Ignored a file yt-dlp named outside the download folder: /etc/hostname",
                           "error yt-dlp stopped before the download finished."};
        // The shell kills itself, so there is no normal exit code. The job reports it with the
        // same text as a failed exit.
        QTest::newRow("killed") << "kill -9 $$"
                                << QStringList{"error yt-dlp stopped before the download finished."};
    }
    void odd_output() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        const QString dest = dir_->filePath("downloads");
        QStringList seen;
        for (const EngineEvent& event :
             run(scripted_engine(script.replace("{dest}", dest)), request("https://youtu.be/x")))
            seen << describe(event);
        // Compares the whole sequence as one text, so an event too many, too few or out of order
        // fails, and so do the extra ones that run() appends.
        QCOMPARE(seen.join("\n"), expected.replaceInStrings("{dest}", dest).join("\n"));
    }

    // The job starts inspecting the file as soon as yt-dlp names it; what it reports must still be
    // the file named last, and only after a successful exit.
    void the_file_named_last_is_the_one_inspected() {
        const QString dest = dir_->filePath("downloads");
        // The stand-in saves what it names, as yt-dlp does.
        const QString save = "cp '" + sample_mp4() + "' '" + dest + "/video.mp4'; cp '" + tone_mp3(1) +
                             "' '" + dest + "/audio.mp3'; ";

        // Builds the shell command that prints one file marker line for a name in the destination,
        // so the scripts below can name files in a chosen order.
        const auto named = [&](const QString& name) {
            return "printf '%s\"%s\"\\n' \"$FILE\" '" + dest + "/" + name + "'; ";
        };

        // The pause gives the job time to start inspecting the video before the second name
        // arrives. The result must then be "Audio", not the 240p of the file named first.
        QList<EngineEvent> events =
            run(scripted_engine(save + named("video.mp4") + "sleep 0.2; " + named("audio.mp3")),
                request("https://youtu.be/x"));
        QCOMPARE(describe(events.last()), "complete " + dest + "/audio.mp3");
        QCOMPARE(events.last().media_info().resolution, QString("Audio"));

        events = run(scripted_engine(save + named("video.mp4") + "sleep 0.2"), request("https://youtu.be/x"));
        QCOMPARE(describe(events.last()), "complete " + dest + "/video.mp4");
        QCOMPARE(events.last().media_info().resolution, QString("240p"));

        // This script saves nothing, but video.mp4 is still there from the runs above. The named
        // file therefore exists, and it is the exit code alone that makes this an error.
        events = run(scripted_engine(named("video.mp4") + "exit 2"), request("https://youtu.be/x"));
        QCOMPARE(describe(events.last()), QString("error yt-dlp stopped before the download finished."));
    }

    // A file that turns up in the folder without yt-dlp naming it is not the download, even when
    // it carries the video's id: the job ends as a skip and the file stays as it is.
    void a_file_yt_dlp_did_not_name_is_not_the_download() {
        // The script copies into this folder without creating it, so it relies on the job making
        // the destination before it starts yt-dlp.
        const QString dest = dir_->filePath("downloads");
        DownloadRequest req = request("https://youtu.be/abc");
        // The id matches the "[abc]" in the copied file's name, so a search of the folder by id
        // would find that file. The script prints no marker, and only a marker may name the
        // download.
        req.known_video_id = "abc";
        const QList<EngineEvent> events =
            run(scripted_engine("cp '" + sample_mp4() + "' '" + dest + "/Clip [Live] [abc].mp4'"), req);
        QCOMPARE(describe(events.last()),
                 QString("skipped Not downloaded: yt-dlp ended without saving a file for this link. "
                         "The log shows what it said."));
        QCOMPARE(read_all(dest + "/Clip [Live] [abc].mp4"), read_all(sample_mp4()));
    }

    // A download that the user's filter leaves out saves nothing, whatever another download saves
    // into the folder meanwhile: it is a skip, never the other download's file.
    void a_left_out_link_takes_no_other_file() {
        YtDlpController& ctl = controller(real_engine());
        DownloadRequest left_out = request(server_->url("/slow/page.html"));
        // The page's video does not meet this condition, so yt-dlp passes over it and ends without
        // an error, having saved nothing.
        left_out.choices.extra_options = "--match-filters \"duration>1000\"";
        const auto first = ctl.start_download_async(left_out);
        // The first job's process must be running before the second job starts, so that the other
        // file appears in the folder during the first one's run.
        QVERIFY(QTest::qWaitFor([&] { return first->pid() > 0; }, 30000));
        const auto second = ctl.start_download_async(request(server_->url("/media/sample.mp4")));
        // Keyed by job, as both jobs post to one queue and either may end first.
        // take_until_final() would stop at the first of them.
        QMap<quint64, EngineEvent> finals;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (auto event = queue_->try_take()) {
                    if (is_final(*event))
                        finals.insert(event->job(), *event);
                }
                return finals.size() == 2;
            },
            120000));
        const QString saved = dir_->filePath("downloads/sample [sample].mp4");
        QCOMPARE(describe(finals.value(second->id())), "complete " + saved);
        QCOMPARE(describe(finals.value(first->id())),
                 QString("skipped Not downloaded: yt-dlp ended without saving a file for this link. "
                         "The log shows what it said."));
        QCOMPARE(read_all(saved), read_all(sample_mp4()));
    }

    // A second link whose file takes the name of one in the folder: yt-dlp would take that file as
    // downloaded and write this link's metadata into it. The job ends as a skip before that, and
    // the file keeps every byte.
    void a_taken_name_leaves_the_file_as_it_was_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("file");
        QTest::newRow("MP4 Video") << "MP4 Video"
                                   << "clip [clip].mp4";
        // The name that must be free is that of the converted file: the link serves an MP4, but it
        // is the .mp3 in the folder that is taken.
        QTest::newRow("MP3 Audio") << "MP3 Audio"
                                   << "clip [clip].mp3";
    }
    void a_taken_name_leaves_the_file_as_it_was() {
        QFETCH(QString, mode);
        QFETCH(QString, file);
        DownloadRequest first = request(server_->url("/a/clip.mp4"), mode);
        // Embedding metadata rewrites the saved file, so a second job that took this file for its
        // own would change its bytes.
        first.choices.embed_metadata = true;
        QList<EngineEvent> events = run(real_engine(), first);
        const QString path = dir_->filePath("downloads/" + file);
        QCOMPARE(describe(events.last()), "complete " + path);
        const QByteArray hash = QCryptographicHash::hash(read_all(path), QCryptographicHash::Sha256);
        // The time is kept beside the hash because a rewrite that gives the same bytes would show
        // only here.
        const QDateTime modified = QFileInfo(path).lastModified();

        DownloadRequest second = request(server_->url("/b/clip.mp4"), mode);
        second.choices.embed_metadata = true;
        events = run(real_engine(), second);
        QCOMPARE(describe(events.last()),
                 "skipped Not downloaded: the download folder already holds \u201c" + file +
                     "\u201d, so yt-dlp did not download this link again. If that file is another video, "
                     "choose a file name that holds the video's id.");
        QCOMPARE(QCryptographicHash::hash(read_all(path), QCryptographicHash::Sha256), hash);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // Hidden files are listed too, so a partial or temporary file left behind by the second
        // job fails the test.
        QCOMPARE(QDir(dir_->filePath("downloads")).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    }

    // A site's text cannot make a line of its own that reads as a marker: a German audio track
    // whose language holds a line end and a file marker naming the user's own file, taken by the
    // preferred audio language. The download saves its own file; the user's file is named
    // nowhere.
    void a_site_text_forges_no_marker() {
        const QString dest = dir_->filePath("downloads");
        // The job normally makes this folder, but the user's file has to be in it before the job
        // starts.
        QDir().mkpath(dest);
        const QString family = dest + "/Family holiday.mp4";
        write_all(family, read_all(sample_mp4()));
        const QString folder = dash_formats_folder();
        const QByteArray manifest = read_all(folder + "/manifest.mpd");
        // Without this text the replacement below would change nothing, and the test would pass
        // without trying anything.
        QVERIFY(manifest.contains("lang=\"de\""));
        const QString forged_manifest = dir_->filePath("forged.mpd");
        // "&#10;" is XML for a line feed, so the parser hands yt-dlp a language with a real line
        // end, and the text after it starts like a marker. A plain line end in an attribute would
        // be read as a space.
        write_all(forged_manifest, QByteArray(manifest).replace("lang=\"de\"", "lang=\"de&#10;QVS_FILE|" +
                                                                                   family.toUtf8() + "\""));
        server_->add_dash_folder("/forged", folder);
        // Comes after the folder, which has a manifest of its own under the same path.
        server_->add_file("/forged/manifest.mpd", forged_manifest, "application/dash+xml");

        DownloadRequest req = request(server_->url("/forged/manifest.mpd"));
        // Selects the track with the forged language, so that its text reaches the line that tells
        // the chosen format.
        req.choices.audio_language = "de";
        const QList<EngineEvent> events = run(real_engine(), req);
        QCOMPARE(describe(events.last()), "complete " + dest + "/manifest [manifest].mp4");
        QCOMPARE(events.last().other_files(), QList<SavedMedia>());
        bool format_told = false;
        for (const EngineEvent& event : events) {
            if (event.type() != "log")
                QVERIFY2(!describe(event).contains("Family"), qPrintable(describe(event)));
            // The whole forged language stays inside the one line that names the format.
            if (event.type() == "log" && event.message().contains("QVS_FILE"))
                QVERIFY2(event.message().startsWith("Format "), qPrintable(event.message()));
            format_told = format_told || (event.type() == "log" && event.message().startsWith("Format "));
        }
        // Shows that the format line was really printed; without it the checks in the loop could
        // pass on a log that never held the forged text.
        QVERIFY(format_told);
        QCOMPARE(read_all(family), read_all(sample_mp4()));
    }

    void slot_holds_newest_job_and_can_stop_it() {
        // "exec" makes sleep take over the shell's process, so the pid the job knows is the
        // sleeping one and a stop ends it directly. SLEEP comes from the environment and falls
        // back to 30 seconds.
        const QString engine = scripted_engine("echo \"started $1\"; exec sleep \"${SLEEP:-30}\"");
        YtDlpController& ctl = controller(engine);
        qputenv("SLEEP", "1");
        ctl.start_download_async(request("https://youtu.be/first"));
        // The child gets its environment when it starts, so SLEEP may change only once the first
        // job is running; otherwise both jobs could sleep for 30 seconds.
        QVERIFY(QTest::qWaitFor([&] { return ctl._process->running(); }, 10000));
        const auto first = ctl._process->current();
        qputenv("SLEEP", "30");
        ctl.start_download_async(request("https://youtu.be/second"));
        QVERIFY(QTest::qWaitFor([&] { return ctl._process->current() != first; }, 10000));
        const auto second = ctl._process->current();
        QVERIFY(second && second->pid() > 0);
        qunsetenv("SLEEP");

        // The older job ends on its own (having saved nothing) and leaves the newer one in the slot.
        QList<EngineEvent> events = take_until_final();
        QCOMPARE(events.last().type(), QString("skipped"));
        QVERIFY(!first->running());
        // The ending job may clear the slot only if it still holds that job's own process.
        // Otherwise the newer download could no longer be stopped.
        QCOMPARE(ctl._process->current(), second);
        QVERIFY(second->running());

        QVERIFY(ctl._process->request_stop());
        events = take_until_final(20000);
        QCOMPARE(describe(events.last()), QString("error yt-dlp stopped before the download finished."));
        QVERIFY(!ctl._process->current());
        QVERIFY(!ctl._process->running());
        // With the slot empty there is nothing to stop, and the call says so by returning false.
        QVERIFY(!ctl._process->request_stop());
    }

    // Workers never keep the program alive: closing the window mid-download ends the program at once.
    void closing_during_a_download_exits_promptly() {
        const QString started = dir_->filePath("yt-dlp-started");
        // The touched file records that yt-dlp was reached; the sleep then keeps the download
        // going well past the moment the window closes.
        const QString engine = scripted_engine("touch '" + started + "'; echo waiting; exec sleep 30");
        const ClosingRun run = run_close_during_work(dir_->filePath("local"), dir_->filePath("app"), engine,
                                                     {{"VEXLO_TEST_URL", "https://youtu.be/slow"},
                                                      {"VEXLO_TEST_WORK", "download"},
                                                      {"VEXLO_TEST_CLOSE_MS", "1000"}});
        QVERIFY(run.finished);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exit_code, 0);
        // The script sleeps for 30 seconds, so an exit within 10 shows that the program did not
        // wait for yt-dlp to end.
        QVERIFY2(run.elapsed_ms < 10000, qPrintable(QString::number(run.elapsed_ms)));
        // Without this, a program that closed before its download had begun would pass too.
        QVERIFY(QFileInfo::exists(started));
    }
};

// The jobs need an event loop but no window, so the test runs without a display. The .moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDownloadJob)
#include "test_download_job.moc"
