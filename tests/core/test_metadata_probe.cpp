/*
 * Runs yt-dlp metadata probes through YtDlpController and checks the one event that each posts.
 * initTestCase sets up a local HTTP server once for the whole run, while init gives each test and
 * data row a new temporary folder and points LOCALAPPDATA into it. A test picks an engine folder,
 * holding either the linked tools or a shell script in place of yt-dlp, and hands it to probe(),
 * which waits for the event and then for the worker to end. The last tests call static functions
 * of the controller directly and start no process.
 */
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

class TestMetadataProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // Replaced by init, which deletes the previous folder with its engine links, scripts and
    // marker files, so nothing carries over between tests.
    std::unique_ptr<QTemporaryDir> dir_;

    // Runs one probe and returns the single event it posts.
    EngineEvent probe(const QString& engine, const QString& url) {
        // A new queue for each probe keeps events of an earlier probe out of the count below.
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->path(), engine, queue);
        controller.fetch_metadata_async(url);
        // The condition takes the event and tests it in one step. The result of the wait is
        // ignored because an empty optional already tells of the time-out.
        std::optional<EngineEvent> event;
        (void)QTest::qWaitFor([&] { return (event = queue->try_take()).has_value(); }, 60000);
        // Problems come back as named events because QVERIFY and QCOMPARE by default leave with a
        // plain return, which a function returning a value cannot use. The caller's own comparison
        // then fails.
        if (!event)
            return EngineEvent::named("timeout");
        // Once the worker has ended nothing more can arrive.
        if (!QTest::qWaitFor([] { return running_workers() == 0; }, 30000))
            return EngineEvent::named("worker still running");
        if (!queue->empty())
            return EngineEvent::named("more than one event");
        return *event;
    }

    // Links the tools only once per temporary folder, so a test may call this repeatedly.
    QString real_engine() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return engine;
    }

    // The three other tools are linked because a missing one ends the probe before yt-dlp is
    // started, and the script would never run.
    QString scripted_engine(const QString& script) {
        const QString engine = dir_->filePath("scripted");
        link_engine_tools(engine, {"ffmpeg", "ffprobe", "ffplay"});
        write_script(engine, "yt-dlp", script);
        return engine;
    }

private slots:
    // The page contains full addresses taken from server_->url(), so it can only be put together
    // once the server object exists.
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/thumb.jpg", sample_jpeg(), "image/jpeg");
        const QByteArray page = "<html><head><title>Sample clip</title>"
                                "<meta property=\"og:title\" content=\"Sample clip\">"
                                "<meta property=\"og:image\" content=\"" +
                                server_->url("/thumb.jpg").toUtf8() +
                                "\">"
                                "<meta property=\"og:video\" content=\"" +
                                server_->url("/media/sample.mp4").toUtf8() +
                                "\">"
                                "<meta property=\"og:video:type\" content=\"video/mp4\">"
                                "</head><body></body></html>";
        Route html;
        html.content_type = "text/html; charset=utf-8";
        html.body = page;
        server_->add("/watch", html);
    }

    // Qt Test calls this before each test function and each data row. The variable has to be set
    // before a probe starts, since the runtime temp folder is expected below it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    // A bare file address has no page to describe it: "sample.mp4" gives "sample" as both title
    // and id, and unknown fields show their fallback texts.
    void direct_media_link() {
        const QString url = server_->url("/media/sample.mp4");
        const EngineEvent event = probe(real_engine(), url);
        QCOMPARE(event.type(), QString("metadata"));
        const PreviewMetadata meta = event.payload();
        QCOMPARE(meta.title, QString("sample"));
        QCOMPARE(meta.video_id, QString("sample"));
        QCOMPARE(meta.file_type, QString("MP4"));
        QCOMPARE(meta.thumbnail_url, QString());
        QCOMPARE(meta.duration_text, QString("Unknown"));
        QCOMPARE(meta.resolution, QString("Best available"));
        QCOMPARE(meta.url, url);
    }

    // The title and picture come from the page's tags, but the recorded address must stay that of
    // the page, not that of the media file it names.
    void page_with_picture() {
        const QString url = server_->url("/watch");
        const EngineEvent event = probe(real_engine(), url);
        QCOMPARE(event.type(), QString("metadata"));
        const PreviewMetadata meta = event.payload();
        QCOMPARE(meta.title, QString("Sample clip"));
        QCOMPARE(meta.thumbnail_url, server_->url("/thumb.jpg"));
        QCOMPARE(meta.url, url);
    }

    void not_found_passes_ytdlp_error_whole() {
        const EngineEvent event = probe(real_engine(), server_->url("/missing.mp4"));
        QCOMPARE(event.type(), QString("error"));
        const QString message = event.message();
        QVERIFY2(message.startsWith("ERROR:") && message.contains("404"), qPrintable(message));
        // Equal to its own trimmed form, so the line end that yt-dlp prints after the error is
        // gone.
        QCOMPARE(message, message.trimmed());
    }

    // Taken as an option, "--version" would print a version and succeed. An error that quotes the
    // text shows it was handled as a link.
    void link_starting_with_dash_is_no_option() {
        const EngineEvent event = probe(real_engine(), "--version");
        QCOMPARE(event.type(), QString("error"));
        QVERIFY2(event.message().contains("--version"), qPrintable(event.message()));
    }

    // The yt-dlp script would create the marker file if it ran. Since probe() returns only after
    // the worker has ended, a missing marker proves that it was not started.
    void missing_tool_is_named_and_ytdlp_not_started() {
        const QString engine = dir_->filePath("partial");
        link_engine_tools(engine, {"ffmpeg", "ffprobe"});
        const QString marker = dir_->filePath("started");
        write_script(engine, "yt-dlp", "touch '" + marker + "'");
        const EngineEvent event = probe(engine, server_->url("/watch"));
        QCOMPARE(event.type(), QString("error"));
        QCOMPARE(event.message(), QString("Missing required tools: ffplay"));
        QVERIFY(!QFileInfo::exists(marker));
        // This folder was never created. It is reported like one without tools, with all four
        // names in a fixed order.
        const EngineEvent none = probe(dir_->filePath("nowhere"), server_->url("/watch"));
        QCOMPARE(none.message(), QString("Missing required tools: yt-dlp, ffmpeg, ffprobe, ffplay"));
    }

    // The rows fix the order in which an error text is chosen: stderr first, then stdout, then a
    // fixed sentence.
    void scripted_failures_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("exit 1 silent") << "exit 1"
                                       << "error"
                                       << "Unable to fetch video details.";
        // The spaces around the words are trimmed from the message.
        QTest::newRow("stdout only") << "echo '  partial answer '; exit 2"
                                     << "error"
                                     << "partial answer";
        // The "null" on stdout loses to stderr. The line break between the two lines stays and the
        // last one is trimmed.
        QTest::newRow("multi-line stderr") << "printf 'ERROR: first\\nsecond line\\n' >&2; echo null; exit 1"
                                           << "error"
                                           << "ERROR: first\nsecond line";
        // printf exits with 0 here, so the failure comes from the cut-off JSON and not from the
        // exit code.
        QTest::newRow("half json") << "printf '{\"title\": \"x\", '"
                                   << "error"
                                   << "yt-dlp returned unreadable metadata.";
        // Valid JSON, but an array holds no fields to read, so it gets the same message as broken
        // JSON.
        QTest::newRow("json not object") << "echo '[1]'"
                                         << "error"
                                         << "yt-dlp returned unreadable metadata.";
    }
    void scripted_failures() {
        QFETCH(QString, script);
        QFETCH(QString, type);
        QFETCH(QString, message);
        // The scripts ignore their arguments, so this address is never contacted.
        const EngineEvent event = probe(scripted_engine(script), "https://youtu.be/x");
        QCOMPARE(event.type(), type);
        QCOMPARE(event.message(), message);
    }

    // The shell's printf turns \377 into the byte 0xFF, which is not valid UTF-8. The title must
    // survive with U+FFFD in its place instead of the whole answer being refused.
    void undecodable_bytes_are_replaced() {
        const EngineEvent event =
            probe(scripted_engine("printf '{\"title\": \"a\\377b\"}'"), "https://youtu.be/x");
        QCOMPARE(event.type(), QString("metadata"));
        QCOMPARE(event.payload().title, QString("a") + QChar(0xfffd) + "b");
    }

    // The script writes each argument on a line of its own, then TEMP and TMP, then a small JSON
    // answer. Because "$@" keeps arguments whole, the link with a space must show up as one line
    // after "--".
    void arguments_and_environment() {
        const QString args = dir_->filePath("args");
        const EngineEvent event =
            probe(scripted_engine("for a in \"$@\"; do echo \"$a\" >> '" + args +
                                  "'; done; echo \"$TEMP|$TMP\" >> '" + args +
                                  "'; echo '{\"id\": \"v1\", \"ext\": \"webm\", \"height\": 720}'"),
                  "-x https://youtu.be/x");
        QCOMPARE(event.type(), QString("metadata"));
        QCOMPARE(event.payload().file_type, QString("WEBM"));
        QCOMPARE(event.payload().resolution, QString("720p"));
        QCOMPARE(event.payload().title, QString("Unknown title"));
        const QStringList lines = QString::fromUtf8(read_all(args)).split('\n', Qt::SkipEmptyParts);
        const QString temp = QDir(dir_->filePath("local")).filePath("Vexlo Video downloader/runtime_temp");
        QCOMPARE(lines,
                 (QStringList{"--ignore-config", "--dump-single-json", "--skip-download", "--no-warnings",
                              "--no-playlist", "--", "-x https://youtu.be/x", temp + "|" + temp}));
    }

    void record_from_json_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("duration");
        // The text "x" and the bare 7 are passed over, and 300.5 is expected rather than the first
        // usable size, 100.
        QTest::newRow("format sizes")
            << QByteArray(
                   R"({"filesize": null, "formats": [{"filesize": 100}, {"filesize": "x"}, {"filesize_approx": 300.5}, 7]})")
            << "300.5 B"
            << "Best available"
            << "Unknown";
        // Zero counts as no size, so the approximate one is used: 2048 / 1024 = 2.0 KB.
        QTest::newRow("zero falls to approx")
            << QByteArray(R"({"formats": [{"filesize": 0, "filesize_approx": 2048}]})") << "2.0 KB"
            << "Best available"
            << "Unknown";
        // A usable top-level size, even an approximate one, wins over a larger one among the
        // formats: 1536 / 1024 = 1.5 KB.
        QTest::newRow("top-level approx")
            << QByteArray(R"({"filesize": 0, "filesize_approx": 1536, "formats": [{"filesize": 99999}]})")
            << "1.5 KB"
            << "Best available"
            << "Unknown";
        // Sizes out of bounds (beyond 1 PiB, negative) are no size: the next source is taken.
        QTest::newRow("sizes out of bounds") << QByteArray(R"({"filesize": 9.3e18, "filesize_approx": -5,
                              "formats": [{"filesize": 1e19}, {"filesize": -1, "filesize_approx": 3072}]})")
                                             << "3.0 KB"
                                             << "Best available"
                                             << "Unknown";
        QTest::newRow("resolution text")
            << QByteArray(R"({"resolution": "audio only", "duration": 65})") << "Unknown"
            << "audio only"
            << "1:05";
        // 3725.6 s is 1 h, 2 min and 5.6 s. The fraction is cut, not rounded, which gives 1:02:05.
        QTest::newRow("height zero") << QByteArray(R"({"height": 0, "duration": 3725.6})") << "Unknown"
                                     << "Best available"
                                     << "1:02:05";
        // A height above zero wins over the resolution text.
        QTest::newRow("height") << QByteArray(R"({"height": 720, "resolution": "1280x720"})") << "Unknown"
                                << "720p"
                                << "Unknown";
    }
    void record_from_json() {
        QFETCH(QByteArray, json);
        QFETCH(QString, size);
        QFETCH(QString, resolution);
        QFETCH(QString, duration);
        const PreviewMetadata meta =
            YtDlpController::_metadata_from_json(QJsonDocument::fromJson(json).object(), "u");
        QCOMPARE(meta.filesize_text, size);
        QCOMPARE(meta.resolution, resolution);
        QCOMPARE(meta.duration_text, duration);
        // No row carries a type or a title, so both fallbacks are expected throughout.
        QCOMPARE(meta.file_type, QString("MP4"));
        QCOMPARE(meta.title, QString("Unknown title"));
    }

    // A plain file at the LOCALAPPDATA path keeps folders from being made below it. The choice
    // then falls to ".runtime_temp" in the program folder and, once that name is blocked too, to
    // the program folder itself.
    void runtime_temp_fallbacks() {
        qputenv("LOCALAPPDATA", dir_->filePath("blocked").toUtf8());
        write_all(dir_->filePath("blocked"), "file in the way");
        const QString app = dir_->filePath("app");
        QDir().mkpath(app);
        QCOMPARE(YtDlpController::_choose_runtime_temp(app), QDir(app).filePath(".runtime_temp"));
        // The first choice may have left a folder here, and a file can take the name only after it
        // is gone.
        QDir(QDir(app).filePath(".runtime_temp")).removeRecursively();
        write_all(QDir(app).filePath(".runtime_temp"), "file in the way");
        QCOMPARE(YtDlpController::_choose_runtime_temp(app), app);
    }
};

// Provides an application object without a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestMetadataProbe)
#include "test_metadata_probe.moc"
