// The formats of a preview: the real yt-dlp's answer for a served DASH manifest of several codecs,
// frame rates, an HDR format and two audio languages, read through the preview's one probe; and
// format entries in the form yt-dlp's YouTube extractor writes them (sizes exact, estimated and
// missing; original, dubbed and descriptive tracks; storyboards), read by the same function.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/media_formats.h"
#include "vexlo/core/engine/workers.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// One format as the list's columns show it.
QString row(const MediaFormat& f) {
    // Joined with a visible separator, an empty text still holds its column, so a value that lands
    // in the wrong column fails the comparison. An audio-only format reads "6 | m4a |  |  |  |  |
    // AAC | 32 kbit/s | de | Unknown", with four empty columns for resolution, rate, range and
    // video codec.
    return QStringList{f.id,
                       f.container,
                       f.resolution_text(),
                       f.fps_text(),
                       f.dynamic_range_text(),
                       f.video_codec_text(),
                       f.audio_codec,
                       f.bitrate_text(),
                       f.language_text(),
                       f.size_text()}
        .join(" | ");
}

// Keeps the order of the formats, so comparing two lists checks order and number as well as the
// texts.
QStringList rows(const QList<MediaFormat>& formats) {
    QStringList out;
    for (const MediaFormat& format : formats)
        out << row(format);
    return out;
}

// Wraps a bare array in the "formats" key, since formats_from_json takes the whole answer object.
// Text that doesn't parse would give an empty object here and not an error, which is why
// youtube_entries checks the JSON first.
QList<MediaFormat> from(const QByteArray& formats_json) {
    return formats_from_json(QJsonDocument::fromJson("{\"formats\": " + formats_json + "}").object());
}

} // namespace

class TestMediaFormats : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // Holds the engine folder, the controller's folder and the local app data; it is removed from
    // disk when the test object goes.
    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // Qt Test runs this once before the first test, so the server and the folder are shared by all
    // tests of the class, not made afresh for each.
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_dash_folder("/formats", dash_formats_folder());
        dir_ = std::make_unique<QTemporaryDir>();
        // Set for the whole process before a test builds a controller, so that code reading the
        // variable lands inside the temporary folder.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    // The preview's own probe (one yt-dlp run) brings the formats with its details.
    void real_answer_through_the_preview() {
        // The same path goes to link_engine_tools and to the controller, and the tools are linked
        // before the controller is built.
        const QString engine = dir_->filePath("engine");
        link_engine_tools(engine);
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->path(), engine, queue);
        const QString url = server_->url("/formats/manifest.mpd");
        controller.fetch_metadata_async(url);
        std::optional<EngineEvent> event;
        // The condition both polls and keeps the result: try_take leaves the optional empty until
        // an event is there, and the first one ends the wait. qWaitFor keeps the event loop
        // running meanwhile, up to 60 seconds.
        QVERIFY(QTest::qWaitFor([&] { return (event = queue->try_take()).has_value(); }, 60000));
        // Having the event doesn't show that its worker has ended. The wait keeps the test's local
        // queue and controller in place until the count of running workers is zero.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        // QCOMPARE leaves the test on a mismatch, so the payload is read as preview details only
        // when the event is of that type.
        QCOMPARE(event->type(), QString("metadata"));
        const PreviewMetadata meta = event->payload();
        QCOMPARE(meta.url, url);
        // DASH manifests name no sizes; yt-dlp lists the audio first, then the video by bitrate.
        QCOMPARE(rows(meta.formats),
                 (QStringList{"6 | m4a |  |  |  |  | AAC | 32 kbit/s | de | Unknown",
                              "5 | m4a |  |  |  |  | AAC | 48 kbit/s | en | Unknown",
                              "0 | mp4 | 640x360 | 30 | SDR | H.264 |  | 156 kbit/s |  | Unknown",
                              "4 | mp4 | 1280x720 | 30 | SDR | AV1 |  | 349 kbit/s |  | Unknown",
                              "1 | mp4 | 1280x720 | 30 | SDR | H.264 |  | 748 kbit/s |  | Unknown",
                              "2 | mp4 | 1280x720 | 60 | SDR | H.264 |  | 1167 kbit/s |  | Unknown",
                              "3 | mp4 | 1280x720 | 60 | HDR | VP9 |  | 100 kbit/s |  | Unknown"}));
        // None of the seven formats has a size, so the preview's own size text has nothing to show
        // either.
        QCOMPARE(meta.filesize_text, QString("Unknown"));
    }

    // Entries as yt-dlp's YouTube extractor writes them, one behaviour a row.
    void youtube_entries_data() {
        // The column names and types must match the QFETCH calls in youtube_entries, which runs
        // once for each row added here.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected");

        // An exact size wins: 52428800 / 1048576 gives 50.0 MB. With null the estimate is used and
        // marked "about", and a zero size counts as missing. Format 399 names no dynamic range and
        // reads as SDR.
        QTest::newRow("exact, estimated and missing sizes")
            << QByteArray(R"([
                {"format_id": "137", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30,
                 "vcodec": "avc1.640028", "acodec": "none", "dynamic_range": "SDR", "tbr": 4353.1,
                 "filesize": 52428800},
                {"format_id": "248", "ext": "webm", "width": 1920, "height": 1080, "fps": 30,
                 "vcodec": "vp9", "acodec": "none", "dynamic_range": "SDR", "tbr": 2646.3,
                 "filesize": null, "filesize_approx": 31457280},
                {"format_id": "399", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30,
                 "vcodec": "av01.0.08M.08", "acodec": "none", "tbr": 1500,
                 "filesize": 0, "filesize_approx": null}])")
            << QStringList{"137 | mp4 | 1920x1080 | 30 | SDR | H.264 |  | 4353 kbit/s |  | 50.0 MB",
                           "248 | webm | 1920x1080 | 30 | SDR | VP9 |  | 2646 kbit/s |  | about 30.0 MB",
                           "399 | mp4 | 1920x1080 | 30 | SDR | AV1 |  | 1500 kbit/s |  | Unknown"};
        // HDR10 and HLG both show as HDR, and vbr stands in where tbr is absent. A height alone
        // gives "720p", no dimensions give "unknown", and a codec outside the known families gives
        // "other". A missing bitrate or rate leaves its column empty, while a missing size says
        // "Unknown".
        QTest::newRow("HDR, H.265, 60 fps and fractional rates")
            << QByteArray(R"([
                {"format_id": "337", "ext": "webm", "width": 3840, "height": 2160, "fps": 60,
                 "vcodec": "vp09.02.51.10.01.09.16.09.00", "acodec": "none", "dynamic_range": "HDR10",
                 "vbr": 20000},
                {"format_id": "hls-1", "ext": "mp4", "height": 720, "fps": 29.97,
                 "vcodec": "hev1.1.6.L93.B0", "acodec": "mp4a.40.2", "dynamic_range": "HLG"},
                {"format_id": "x", "ext": "flv", "vcodec": "h263", "acodec": "mp3", "dynamic_range": "SDR"}])")
            << QStringList{"337 | webm | 3840x2160 | 60 | HDR | VP9 |  | 20000 kbit/s |  | Unknown",
                           "hls-1 | mp4 | 720p | 29.97 | HDR | H.265 | AAC |  |  | Unknown",
                           "x | flv | unknown |  | SDR | other | MP3 |  |  | Unknown"};
        // The track's kind comes from the preference or the note: 140-1 is a dub by its -1 though
        // its note doesn't say so, and 251-3 has no preference and is a dub by its note. The
        // bitrate is rounded, 129.5 to 130, and falls back to abr.
        QTest::newRow("the original track and its dubs")
            << QByteArray(R"([
                {"format_id": "140-0", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5,
                 "language": "en", "language_preference": 10,
                 "format_note": "English (United States) original (default), medium", "filesize": 3145728},
                {"format_id": "140-1", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5,
                 "language": "de", "language_preference": -1, "format_note": "German (Germany), medium"},
                {"format_id": "251-2", "ext": "webm", "vcodec": "none", "acodec": "opus", "abr": 130,
                 "language": "en-desc", "language_preference": -10,
                 "format_note": "English descriptive, medium"},
                {"format_id": "251-3", "ext": "webm", "vcodec": "none", "acodec": "opus", "abr": 128,
                 "language": "fr", "format_note": "French (dubbed), medium"}])")
            << QStringList{"140-0 | m4a |  |  |  |  | AAC | 130 kbit/s | en (original) | 3.0 MB",
                           "140-1 | m4a |  |  |  |  | AAC | 130 kbit/s | de (dubbed) | Unknown",
                           "251-2 | webm |  |  |  |  | Opus | 130 kbit/s | en-desc (descriptive) | Unknown",
                           "251-3 | webm |  |  |  |  | Opus | 128 kbit/s | fr (dubbed) | Unknown"};
        // The storyboard goes because both its codecs are "none", even with a width. The entry
        // without a format_id and the array items that aren't objects are skipped without losing
        // the good one. 1500000 / 1048576 is 1.43, shown as 1.4 MB.
        QTest::newRow("one language, nothing marked; storyboards and broken entries left out")
            << QByteArray(R"([
                {"format_id": "sb0", "ext": "mhtml", "vcodec": "none", "acodec": "none", "width": 160},
                {"format_id": "18", "ext": "mp4", "width": 640, "height": 360, "fps": 25,
                 "vcodec": "avc1.42001E", "acodec": "mp4a.40.2", "language": "ja", "tbr": 400,
                 "filesize_approx": 1500000},
                {"ext": "mp4", "vcodec": "avc1"}, 7, "text"])")
            << QStringList{"18 | mp4 | 640x360 | 25 | SDR | H.264 | AAC | 400 kbit/s | ja | about 1.4 MB"};
        // A site's answer may hold any number: beyond 1 PiB, 10 Gbit/s or 1000 frames a second
        // it is unknown (a negative exact size too, which gives way to the estimate); at the
        // bounds it is shown.
        QTest::newRow("numbers out of bounds")
            << QByteArray(R"([
                {"format_id": "huge", "ext": "mp4", "width": 1920, "height": 1080, "fps": 1e300,
                 "vcodec": "avc1.640028", "acodec": "none", "tbr": 1e20, "filesize": 9.3e18},
                {"format_id": "sum", "ext": "webm", "width": 640, "height": 360, "fps": 1000.5,
                 "vcodec": "vp9", "acodec": "none", "vbr": 1.5e308, "abr": 1.5e308,
                 "filesize": -5, "filesize_approx": 2048},
                {"format_id": "edge", "ext": "mp4", "width": 1280, "height": 720, "fps": 1000,
                 "vcodec": "avc1", "acodec": "none", "tbr": 10000000, "filesize": 1125899906842624},
                {"format_id": "past", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 10000000.5,
                 "filesize": 1125899906842625, "filesize_approx": 1e30}])")
            << QStringList{"huge | mp4 | 1920x1080 | Unknown | SDR | H.264 |  | Unknown |  | Unknown",
                           "sum | webm | 640x360 | Unknown | SDR | VP9 |  | Unknown |  | about 2.0 KB",
                           "edge | mp4 | 1280x720 | 1000 | SDR | H.264 |  | 10000000 kbit/s |  | 1024.0 TB",
                           "past | m4a |  |  |  |  | AAC | Unknown |  | Unknown"};
    }
    void youtube_entries() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        // Catches a typing slip in a row's JSON here, where it would otherwise show up only as an
        // empty list of formats.
        QVERIFY(QJsonDocument::fromJson(json).isArray());
        QCOMPARE(rows(from(json)), expected);
    }

    // The log's line for what yt-dlp took, from the fields it prints (NA where it knows none).
    void chosen_format_line_data() {
        // Each row's fields stand in the order id, video codec, frame rate, audio codec, language.
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("line");
        QTest::newRow("merged") << QStringList{"1+6", "avc1.42c01f", "30", "mp4a.40.2", "de"}
                                << "Format 1+6: H.264 at 30 fps, AAC audio in de";
        // An NA rate drops the "at ... fps" part and an NA language drops the "in ..." part,
        // leaving the codecs.
        QTest::newRow("unknown rate and language")
            << QStringList{"399+251", "av01.0.08M.08", "NA", "opus", "NA"}
            << "Format 399+251: AV1, Opus audio";
        // "none" means there is no video stream, so the line goes straight to the audio.
        QTest::newRow("audio only") << QStringList{"140", "none", "NA", "mp4a.40.2", "en"}
                                    << "Format 140: AAC audio in en";
        // NA differs from "none": the codecs are unknown, and the line says so instead of ending
        // after the id.
        QTest::newRow("nothing told")
            << QStringList{"x", "NA", "NA", "NA", "NA"} << "Format x: codecs not told";
        // 1e300 parses as a number but lies past the 1000 frames a second limit, so it is treated
        // like an unknown rate.
        QTest::newRow("a rate out of bounds is left out")
            << QStringList{"2", "avc1", "1e300", "opus", "NA"} << "Format 2: H.264, Opus audio";
    }
    void chosen_format_line() {
        QFETCH(QStringList, fields);
        QFETCH(QString, line);
        // Fields are passed by position, so every row above needs all five, with NA written out
        // for an unknown one.
        QCOMPARE(chosen_format_text(fields[0], fields[1], fields[2], fields[3], fields[4]), line);
    }
};

// Gives the tests a core application without a GUI, which supplies the event loop the waits run
// on. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMediaFormats)
#include "test_media_formats.moc"
