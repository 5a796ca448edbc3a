#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/options.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// Test columns carry their values through Qt's meta-type system, so addColumn and QFETCH need
// these types known to it. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(vexlo::DownloadChoices)
Q_DECLARE_METATYPE(vexlo::VideoPart)

namespace {

// A page as a site without an extractor of its own gives it (yt-dlp names its one clip "(1)"): a
// clip, its poster and an English
// subtitle track.
const QByteArray PAGE = "<html><head><title>Clip page</title></head><body>"
                        "<video controls poster=\"thumb.jpg\"><source src=\"clip.mp4\" type=\"video/mp4\">"
                        "<track kind=\"subtitles\" src=\"en.vtt\" srclang=\"en\" label=\"English\"></video>"
                        "</body></html>";
// One cue that ends at 1.5 seconds, within the two seconds of the clip. It is served as WebVTT,
// while the rows expect an .srt file, so they cover the conversion too.
const QByteArray SUBTITLES = "WEBVTT\n\n00:00.000 --> 00:01.500\nHello there\n";

// Starts from default choices and lets the caller change a few, so a row shows just the fields in
// which it differs.
DownloadChoices with(const std::function<void(DownloadChoices&)>& change) {
    DownloadChoices choices;
    change(choices);
    return choices;
}

} // namespace

// Real yt-dlp and ffmpeg download a served page with each choice; ffprobe reads what they saved.
class TestDownloadChoicesJob : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // Replacing the pointer in init() deletes the previous row's folder with all it holds, the
    // linked tools included.
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;

    // Links the tools on the first call for a folder and reuses them after that. It needs the
    // folder from init(), and probe() takes its ffprobe from here as well.
    QString engine() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return engine;
    }

    // "video:h264 audio:aac subtitle:mov_text", the file's title tag and its duration in seconds.
    QStringList probe(const QString& path) {
        // ffprobe prints one key=value pair a line, and a stream's codec_name comes before its
        // codec_type. The name is therefore held in "type" until the next line completes the pair:
        // "codec_name=h264" and then "codec_type=video" give "video:h264".
        QProcess ffprobe;
        ffprobe.start(engine() + "/ffprobe",
                      {"-v", "error", "-show_entries",
                       "stream=codec_type,codec_name:format=duration:format_tags=title", "-of",
                       "default=noprint_wrappers=1", path});
        ffprobe.waitForFinished(30000);
        QStringList streams;
        QString title;
        QString duration;
        QString type;
        for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("codec_name="))
                type = line.mid(11);
            else if (line.startsWith("codec_type="))
                streams << line.mid(11) + ":" + type;
            else if (line.startsWith("TAG:title="))
                title = line.mid(10);
            else if (line.startsWith("duration="))
                duration = QString::number(qRound(line.mid(9).toDouble()));
        }
        // The list has three entries even if ffprobe printed nothing, so callers can take the
        // first one without a check. Seconds are rounded because encoders pad the sound a little:
        // 2.04 still reads as "2".
        return {streams.join(' '), title, duration};
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_page("/clip/page", 200, "text/html", PAGE);
        server_->add_page("/clip/en.vtt", 200, "text/vtt", SUBTITLES);
        server_->add_file("/clip/clip.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/clip/thumb.jpg", sample_jpeg(), "image/jpeg");
        // Another video, named in the extra options as a second link.
        server_->add_file("/other/clip.mp4", tone_mp3(2), "audio/mpeg");
        // Two different videos that yt-dlp gives one title ("clip").
        server_->add_file("/first/clip.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/second/clip.mp4", tone_mp3(3), "audio/mpeg");
        server_->add_file(
            "/media/ten.mp4",
            generated_media("ten.mp4",
                            {"-f",      "lavfi",     "-i",        "testsrc=size=160x120:rate=10",
                             "-f",      "lavfi",     "-i",        "sine=frequency=440:sample_rate=22050",
                             "-t",      "10",        "-c:v",      "libx264",
                             "-preset", "ultrafast", "-pix_fmt",  "yuv420p",
                             "-c:a",    "aac",       "-shortest", "-f",
                             "mp4"}),
            "video/mp4");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // The program's own data, such as the working folder yt-dlp runs in, goes below this path,
        // so a row leaves nothing for the next one to find.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    void download_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<DownloadChoices>("choices");
        QTest::addColumn<QStringList>("files");   // what the download folder holds afterwards
        QTest::addColumn<QStringList>("details"); // the saved file's streams, title tag and seconds
        QTest::addColumn<QString>("log");         // a line the log holds, when one is expected
        QTest::addColumn<VideoPart>("part");

        // The default name is the title followed by the id in brackets: "Clip page (1)" and
        // "page-1".
        const QString video = "Clip page (1) [page-1].mp4";
        const QString srt = "Clip page (1) [page-1].en.srt";
        // The expected files stand in name order, as the folder listing gives them: ".en.srt"
        // sorts before ".mp4".
        QTest::newRow("subtitles beside the video")
            << "MP4 Video" << with([](auto& c) { c.subtitles = true; }) << QStringList{srt, video}
            << QStringList{"video:h264 audio:aac", "", "2"} << "Saved subtitles beside the file: " + srt
            << VideoPart{};
        // mov_text is the form in which MP4 holds text subtitles. Embedding must not use up the
        // separate file, so both are expected.
        QTest::newRow("subtitles beside and in the video") << "MP4 Video" << with([](auto& c) {
            c.subtitles = true;
            c.embed_subtitles = true;
        }) << QStringList{srt, video} << QStringList{"video:h264 audio:aac subtitle:mov_text", "", "2"}
                                                           << "Saved subtitles beside the file: " + srt
                                                           << VideoPart{};
        // A cover picture is stored in an MP3 as a video stream, which is why an audio file shows
        // "video:mjpeg". The picture must not stay behind as a file of its own.
        QTest::newRow("metadata and thumbnail in the audio")
            << "MP3 Audio" << with([](auto& c) {
                   c.embed_metadata = true;
                   c.embed_thumbnail = true;
               })
            << QStringList{"Clip page (1) [page-1].mp3"}
            << QStringList{"audio:mp3 video:mjpeg", "Clip page (1)", "2"} << "" << VideoPart{};
        // The second text is the file extension, a space and the expected streams: "opus
        // audio:opus" gives "Clip page (1) [page-1].opus" holding "audio:opus".
        const QList<std::pair<QString, QString>> audio{{"M4A Audio", "m4a audio:aac"},
                                                       {"Opus Audio", "opus audio:opus"},
                                                       {"FLAC Audio", "flac audio:flac"},
                                                       {"WAV Audio", "wav audio:pcm_s16le"}};
        for (const auto& [label, saved] : audio)
            QTest::addRow("%s", qPrintable(label))
                << label << DownloadChoices{}
                << QStringList{"Clip page (1) [page-1]." + saved.section(' ', 0, 0)}
                << QStringList{saved.section(' ', 1), "", "2"} << "" << VideoPart{};
        // The title tag shows that the extra option reached yt-dlp, since the embed_metadata
        // choice itself is not set in this row.
        QTest::newRow("own file name and extra option") << "MP4 Video" << with([](auto& c) {
            c.name_template = "%(id)s - saved.%(ext)s";
            c.extra_options = "--embed-metadata";
        }) << QStringList{"page-1 - saved.mp4"} << QStringList{"video:h264 audio:aac", "Clip page (1)", "2"}
                                                        << "" << VideoPart{};
        // yt-dlp's option parser accepts a long option cut short as long as it stays unambiguous,
        // so this means --download-archive. The relative list.txt must land in the download folder
        // although yt-dlp runs in another one.
        QTest::newRow("download archive kept in the download folder")
            << "MP4 Video" << with([](auto& c) { c.extra_options = "--download-arch list.txt"; })
            << QStringList{video, "list.txt"} << QStringList{"video:h264 audio:aac", "", "2"} << ""
            << VideoPart{};
        // Cutting from 2 to 5 leaves 5 - 2 = 3 seconds. The name takes its suffix from
        // file_suffix(), so the row follows that format if it changes.
        QTest::newRow("part 0:02-0:05 of ten seconds")
            << "MP4 Video" << DownloadChoices{}
            << QStringList{"ten [ten]" + VideoPart{2, 5}.file_suffix() + ".mp4"}
            << QStringList{"video:h264 audio:aac", "", "3"} << "" << VideoPart{2, 5};
    }
    void download() {
        QFETCH(QString, mode);
        QFETCH(DownloadChoices, choices);
        QFETCH(QStringList, files);
        QFETCH(QStringList, details);
        QFETCH(QString, log);
        QFETCH(VideoPart, part);
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), engine(), queue_);
        const QString folder = dir_->filePath("downloads");
        // The page's clip is just two seconds long, too short for a part that begins at 0:02, so
        // rows with a part use the ten-second file.
        const QString url = server_->url(part.is_set() ? "/media/ten.mp4" : "/clip/page");
        // The values go by position: choices and part must stay seventh and eighth.
        DownloadRequest request{url, folder, mode, "Best available", {}, {}, choices, part, {}};
        controller_->start_download_async(request);
        QStringList lines;
        std::optional<EngineEvent> last;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Empties the queue at each poll instead of stopping at the final event, so log
                // lines already waiting behind it are kept for the checks below.
                while (auto event = queue_->try_take()) {
                    if (event->type() == "log")
                        lines << event->message();
                    if (event->type() == "complete" || event->type() == "error")
                        last = *event;
                }
                return last.has_value();
            },
            120000));
        QVERIFY2(last->type() == "complete", qPrintable(last->message() + "\n" + lines.join('\n')));
        // The whole listing is compared, so a leftover picture or unconverted subtitle file fails
        // the row as surely as a missing video.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(probe(last->file_path()), details);
        if (!log.isEmpty())
            QVERIFY2(lines.contains(log), qPrintable(lines.join('\n')));
        // The final event can arrive while its worker is still finishing. Returning earlier would
        // let init() delete the folder under a running worker.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
    }

    // A second link in the extra options would be one more video for yt-dlp, saved as this job's
    // own (with "--max-downloads 1", instead of it). It is refused: read from an options file
    // edited by hand, the options are left out; handed to a job as typed, the job leaves them out.
    // Only the job's own link is downloaded, and the other link is never asked for.
    void a_second_link_in_extra_options_is_refused_data() {
        QTest::addColumn<bool>("from_file");
        QTest::newRow("read from the options file") << true;
        QTest::newRow("handed to the job") << false;
    }
    void a_second_link_in_extra_options_is_refused() {
        QFETCH(bool, from_file);
        const QString typed = "--max-downloads 1 " + server_->url("/other/clip.mp4");
        DownloadChoices choices;
        choices.extra_options = typed;
        if (from_file)
            choices = options_from_json(QJsonObject{{"extra_options", typed}}).choices;
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), engine(), queue_);
        const QString folder = dir_->filePath("downloads");
        const int asked_before = server_->hits("/other/clip.mp4");
        controller_->start_download_async(DownloadRequest{
            server_->url("/clip/page"), folder, "MP4 Video", "Best available", {}, {}, choices, {}, {}});
        QStringList lines;
        std::optional<EngineEvent> last;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (auto event = queue_->try_take()) {
                    if (event->type() == "log")
                        lines << event->message();
                    if (event->type() == "complete" || event->type() == "error" || event->type() == "skipped")
                        last = *event;
                }
                return last.has_value();
            },
            120000));
        QVERIFY2(last->type() == "complete", qPrintable(last->message() + "\n" + lines.join('\n')));
        const QString saved = "Clip page (1) [page-1].mp4";
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList{saved});
        QCOMPARE(QFileInfo(last->file_path()).fileName(), saved);
        QCOMPARE(probe(last->file_path()).constFirst(), QString("video:h264 audio:aac"));
        QCOMPARE(server_->hits("/other/clip.mp4"), asked_before);
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        // The options window says why, and the file's options were left out as read.
        QCOMPARE(extra_options_problem(typed),
                 server_->url("/other/clip.mp4") + " is not a yt-dlp option; put links into the URL box.");
        QCOMPARE(choices.extra_options, from_file ? QString() : typed);
    }

    // How a job ends when yt-dlp saved nothing new, saved an empty file, or ended with one of its
    // own codes after saving: each download of a row runs in turn into one folder, and the last
    // one's record is checked.
    void ends_data() {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<DownloadChoices>("choices");
        QTest::addColumn<VideoPart>("part");
        QTest::addColumn<QString>("kind");      // the last download's last record
        QTest::addColumn<QString>("message");   // what its message begins with
        QTest::addColumn<QStringList>("files"); // what the folder holds afterwards
        QTest::addColumn<QString>("streams");   // the kept file's streams

        // yt-dlp exits with 101 once it has saved the one file it was allowed.
        QTest::newRow("--max-downloads 1")
            << QStringList{"/clip/page"} << with([](auto& c) { c.extra_options = "--max-downloads 1"; })
            << VideoPart{} << "complete"
            << "" << QStringList{"Clip page (1) [page-1].mp4"} << "video:h264 audio:aac";
        // The second video's name is taken by the first one's file: it is not downloaded, and the
        // first file stays as it was.
        QTest::newRow("two videos of one title")
            << QStringList{"/first/clip.mp4", "/second/clip.mp4"}
            << with([](auto& c) { c.name_template = "%(title)s.%(ext)s"; }) << VideoPart{} << "skipped"
            << "Not downloaded: the download folder already holds \u201cclip.mp4\u201d"
            << QStringList{"clip.mp4"} << "video:h264 audio:aac";
        // A part that starts after the video ends gives a file with nothing in it: a failure, and
        // the file goes.
        QTest::newRow("part past the end")
            << QStringList{"/media/ten.mp4"} << DownloadChoices{} << VideoPart{20, 30} << "error"
            << "The saved file holds no video or audio" << QStringList{} << "";
    }
    void ends() {
        QFETCH(QStringList, links);
        QFETCH(DownloadChoices, choices);
        QFETCH(VideoPart, part);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        QFETCH(QString, streams);
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), engine(), queue_);
        const QString folder = dir_->filePath("downloads");
        std::optional<EngineEvent> last;
        QStringList lines;
        for (const QString& link : links) {
            // Without this the second link's wait would end at once on the first link's
            // "complete", and the row would check the wrong download.
            last.reset();
            controller_->start_download_async(DownloadRequest{
                server_->url(link), folder, "MP4 Video", "Best available", {}, {}, choices, part, {}});
            QVERIFY(QTest::qWaitFor(
                [&] {
                    while (auto event = queue_->try_take()) {
                        if (event->type() == "log")
                            lines << event->message();
                        // A skip counts as an ending here, because the second of two videos with
                        // one title is expected to end that way.
                        if (event->type() == "complete" || event->type() == "error" ||
                            event->type() == "skipped")
                            last = *event;
                    }
                    return last.has_value();
                },
                120000));
        }
        QVERIFY2(last->type() == kind,
                 qPrintable(last->type() + ": " + last->message() + "\n" + lines.join('\n')));
        // Only the beginning is compared, so the message may go on after the part a row names.
        QVERIFY2(last->message().startsWith(message), qPrintable(last->message()));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        // The part past the end leaves no file, and constFirst() must not be called on an empty
        // list.
        if (!files.isEmpty())
            QCOMPARE(probe(QDir(folder).filePath(files.constFirst())).constFirst(), streams);
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
    }
};

// Gives the tests a QCoreApplication without any GUI. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDownloadChoicesJob)
#include "test_download_choices_job.moc"
