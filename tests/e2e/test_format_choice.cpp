// Choosing the format with the real yt-dlp, ffmpeg and ffprobe against a local server offering
// several real formats of one clip (a DASH manifest: H.264 at 360p and 720p, H.264 720p at 60 fps,
// VP9 and AV1, audio in English and German). ffprobe tells what each download saved: a pick of
// formats gives exactly those streams, also when their ids are words yt-dlp reads as its own
// ("bv", "wa", "mp4", "m4a"), picked in the window or read from a queue file; the preferences of
// video codec, frame rate and audio language change what yt-dlp takes from the same manifest, for
// a link in the box and for every item queued from a playlist. The preview, the downloads and the progress
// card run over their controllers and plain widgets, with no main window.
#include "fixtures.h"
#include "http_server.h"
#include "library_fixture.h"
#include "vexlo/core/constants.h"
#include "vexlo/ui/options_window/formats_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <tuple>

using namespace vexlo;
using namespace vexlo::test;

Q_DECLARE_METATYPE(vexlo::FormatPick)

namespace {

constexpr int JOB_TIMEOUT_MS = 180000;

// A saved file's streams as ffprobe reads them: "video h264 1280x720 30/1", "audio aac 16000".
QStringList streams_of(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                       "stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate",
                                       "-of", "json", path});
    if (!ffprobe.waitForFinished(30000))
        return {"ffprobe did not end"};
    QStringList out;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        if (s.value("codec_type").toString() == "video")
            out << QString("video %1 %2x%3 %4")
                       .arg(s.value("codec_name").toString())
                       .arg(s.value("width").toInt())
                       .arg(s.value("height").toInt())
                       .arg(s.value("avg_frame_rate").toString());
        else
            out << QString("%1 %2 %3")
                       .arg(s.value("codec_type").toString(), s.value("codec_name").toString(),
                            s.value("sample_rate").toString());
    }
    return out;
}

// The manifest with some of its formats renamed ("0" to "bv", say): yt-dlp takes a format's id
// from its representation's, and each renamed one still names its own segment files.
QByteArray renamed_manifest(const QString& manifest, const QHash<QString, QString>& names) {
    const QString text = QString::fromUtf8(read_all(manifest));
    const QString start = "<Representation id=\"";
    QString out;
    qsizetype at = 0;
    for (qsizetype found = text.indexOf(start); found >= 0; found = text.indexOf(start, at)) {
        const qsizetype end = text.indexOf("</Representation>", found);
        QString block = text.mid(found, end - found);
        const QString id = block.mid(start.size(), block.indexOf('"', start.size()) - start.size());
        block.replace("$RepresentationID$", id);
        if (names.contains(id))
            block.replace(start + id + "\"", start + names.value(id) + "\"");
        out += text.mid(at, found - at) + block;
        at = end;
    }
    return (out + text.mid(at)).toUtf8();
}

int row_of(const QTableWidget* list, const QString& id) {
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text() == id)
            return row;
    }
    return -1;
}

} // namespace

class TestFormatChoice : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<CardParts> rig_;
    // Tools > "Choose formats...", as the preview enables it.
    std::unique_ptr<QAction> choose_;

    QString downloads() const { return fx_->path("downloads"); }

    // The controllers and the progress card as a start makes them, saving into downloads().
    void start() {
        rig_ = std::make_unique<CardParts>(*fx_);
        rig_->texts.destination.set(downloads());
        rig_->texts.resolution.set("720p");
        choose_ = std::make_unique<QAction>("Choose formats...");
        rig_->preview.set_formats_action(choose_.get());
        rig_->window.show();
    }

    // Previews `link` as the user does and waits for its details.
    bool previewed(const QString& link) {
        rig_->texts.url.set(link);
        rig_->preview.preview_video();
        return rig_->pump_until([&] { return rig_->preview.metadata().url == link; });
    }

    // Starts the box's download and returns the streams of the file it saved.
    QStringList download() {
        rig_->flow.start_download();
        if (!rig_->pump_until([&] { return !rig_->downloads.busy(); }) || !rig_->settle())
            return {"no end"};
        if (rig_->parts.library.entries().isEmpty())
            return {"nothing saved"};
        return streams_of(rig_->parts.library.entries().first().filepath);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        const QString folder = dash_formats_folder();
        server_->add_dash_folder("/formats", folder);
        // The same manifest under two more names: two videos of one playlist.
        for (const char* name : {"first", "second"})
            server_->add_file(QString("/formats/%1.mpd").arg(name), folder + "/manifest.mpd",
                              "application/dash+xml");
        Route feed;
        feed.content_type = "application/rss+xml";
        feed.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                    "<title>Two clips</title><link>" +
                    server_->url("/").toUtf8() +
                    "</link><description>Two clips</description>"
                    "<item><title>First</title><link>" +
                    server_->url("/formats/first.mpd").toUtf8() +
                    "</link></item><item><title>Second</title><link>" +
                    server_->url("/formats/second.mpd").toUtf8() + "</link></item></channel></rss>\n";
        server_->add("/feed.xml", feed);
        // The 360p H.264 video and one audio track under ids that yt-dlp reads as words of its own
        // when they stand alone in a selector: "bv" (the best video) with "wa" (the worst audio:
        // the German track, not this English one), and "mp4" (the best MP4 video) with "m4a" (the
        // best M4A audio: the English track, not this German one).
        const QString manifest = folder + "/manifest.mpd";
        server_->add_page("/formats/words.mpd", 200, "application/dash+xml",
                          renamed_manifest(manifest, {{"0", "bv"}, {"5", "wa"}}));
        server_->add_page("/formats/extensions.mpd", 200, "application/dash+xml",
                          renamed_manifest(manifest, {{"0", "mp4"}, {"6", "m4a"}}));
    }

    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() {
        if (rig_)
            QVERIFY(rig_->settle());
        rig_.reset();
        choose_.reset();
        fx_.reset();
    }

    // A pick from the "Formats" window: the download holds exactly the picked video and audio
    // (AV1 and the German track, neither of which yt-dlp takes by itself), merged into MP4; the
    // status line and the log say what was picked and what came; the finished download ends it.
    void a_pick_gives_exactly_those_streams() {
        start();
        const QString link = server_->url("/formats/manifest.mpd");
        QVERIFY(previewed(link));
        QCOMPARE(rig_->preview.metadata().formats.size(), 7);
        QVERIFY(choose_->isEnabled());
        rig_->preview.open_formats_window(profile_or_fallback("youtube"));
        auto* window = rig_->window.findChild<FormatsWindow*>("formats_window");
        QVERIFY(window);
        window->video_list()->selectRow(row_of(window->video_list(), "4"));
        window->audio_list()->selectRow(row_of(window->audio_list(), "6"));
        window->use_button()->click();
        QCOMPARE(rig_->texts.status.get(), QString("Formats picked: 4 (AV1, 1280x720) + 6 (AAC, de)."));
        QCOMPARE(download(), (QStringList{"video av1 1280x720 30/1", "audio aac 16000"}));
        QCOMPARE(rig_->downloads.last_request()->pick, (FormatPick{"4", "6"}));
        QCOMPARE(QFileInfo(rig_->parts.library.entries().first().filepath).suffix(), QString("mp4"));
        QVERIFY(rig_->log.contains("Format 4+6: AV1 at 30 fps, AAC audio in de"));
        // The finished download readied the box for the next link: the pick ended with its preview.
        QVERIFY(rig_->preview.metadata().is_empty());
        QCOMPARE(rig_->preview.pick(), FormatPick{});
        QVERIFY(!choose_->isEnabled());
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }

    // Picked ids that yt-dlp would read as its own words give exactly the picked formats, picked
    // in the "Formats" window or read from a queue file.
    void picked_ids_that_are_selector_words_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FormatPick>("pick");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("queued"); // read from queue.json at the start instead of picked
        const QList<std::tuple<const char*, QString, FormatPick, QStringList, QString>> rows{
            {"bv + wa", "/formats/words.mpd", FormatPick{"bv", "wa"},
             QStringList{"video h264 640x360 30/1", "audio aac 24000"},
             "Format bv+wa: H.264 at 30 fps, AAC audio in en"},
            {"mp4 + m4a", "/formats/extensions.mpd", FormatPick{"mp4", "m4a"},
             QStringList{"video h264 640x360 30/1", "audio aac 16000"},
             "Format mp4+m4a: H.264 at 30 fps, AAC audio in de"},
        };
        for (const auto& [name, path, pick, streams, told] : rows) {
            QTest::addRow("%s, picked", name) << path << pick << streams << told << false;
            QTest::addRow("%s, from the queue file", name) << path << pick << streams << told << true;
        }
    }
    void picked_ids_that_are_selector_words() {
        QFETCH(QString, path);
        QFETCH(FormatPick, pick);
        QFETCH(QStringList, streams);
        QFETCH(QString, told);
        QFETCH(bool, queued);
        const QString link = server_->url(path);
        if (queued) {
            // As a queue file holds a queued pick, written by hand before the start.
            const QJsonObject item{
                {"url", link},          {"title", "Picked"},           {"format", "MP4 Video"},
                {"resolution", "720p"}, {"speed", "Unlimited"},        {"destination", downloads()},
                {"state", "waiting"},   {"pick_video", pick.video_id}, {"pick_audio", pick.audio_id}};
            QDir().mkpath(fx_->path("local/Vexlo Video downloader"));
            write_all(fx_->path("local/Vexlo Video downloader/queue.json"),
                      QJsonDocument(QJsonObject{{"items", QJsonArray{item}}}).toJson());
            start();
            QCOMPARE(rig_->downloads.queue().size(), 1);
            QCOMPARE(rig_->downloads.queue().items().constFirst().pick, pick);
            // A loaded queue waits; the queue window's "Downloads at once" starts it.
            rig_->downloads.set_downloads_at_once(1);
            QVERIFY(rig_->pump_until([&] { return rig_->downloads.queue().items().constFirst().finished(); },
                                     JOB_TIMEOUT_MS));
            QVERIFY(rig_->settle());
            QCOMPARE(rig_->downloads.queue().items().constFirst().state_text(), QString("Done"));
            QCOMPARE(rig_->parts.library.entries().size(), 1);
            QCOMPARE(streams_of(rig_->parts.library.entries().first().filepath), streams);
        } else {
            start();
            QVERIFY(previewed(link));
            QCOMPARE(rig_->preview.metadata().formats.size(), 7);
            rig_->preview.open_formats_window(profile_or_fallback("youtube"));
            auto* window = rig_->window.findChild<FormatsWindow*>("formats_window");
            QVERIFY(window);
            window->video_list()->selectRow(row_of(window->video_list(), pick.video_id));
            window->audio_list()->selectRow(row_of(window->audio_list(), pick.audio_id));
            QCOMPARE(window->chosen(), pick);
            QVERIFY(window->use_button()->isEnabled());
            window->use_button()->click();
            QCOMPARE(download(), streams);
            QCOMPARE(rig_->downloads.last_request()->pick, pick);
        }
        QVERIFY2(rig_->log.contains(told), qPrintable(rig_->log.join('\n')));
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }

    // The preferences, each download from the same manifest without a pick. The plain MP4 choice
    // takes the VP9 format (HDR, 60 fps) and the English track.
    void preferences_data() {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QString>("told"); // the log's line; empty: no such line

        QTest::newRow("no preference")
            << "" << 0 << "" << QStringList{"video vp9 1280x720 60/1", "audio aac 24000"} << "";
        QTest::newRow("H.264") << "h264" << 0 << ""
                               << QStringList{"video h264 1280x720 60/1", "audio aac 24000"}
                               << "Format 2+5: H.264 at 60 fps, AAC audio in en";
        QTest::newRow("H.264 up to 30 fps")
            << "h264" << 30 << "" << QStringList{"video h264 1280x720 30/1", "audio aac 24000"}
            << "Format 1+5: H.264 at 30 fps, AAC audio in en";
        QTest::newRow("German audio")
            << "" << 0 << "de" << QStringList{"video vp9 1280x720 60/1", "audio aac 16000"}
            << "Format 3+6: VP9 at 60 fps, AAC audio in de";
        QTest::newRow("H.265, which the video lacks: still downloads, says what came")
            << "h265" << 0 << "" << QStringList{"video h264 1280x720 60/1", "audio aac 24000"}
            << "Format 2+5: H.264 at 60 fps, AAC audio in en";
    }
    void preferences() {
        QFETCH(QString, codec);
        QFETCH(int, fps);
        QFETCH(QString, language);
        QFETCH(QStringList, streams);
        QFETCH(QString, told);
        UserOptions options;
        options.choices.video_codec = codec;
        options.choices.max_frame_rate = fps;
        options.choices.audio_language = language;
        AppStorage(APP_NAME, fx_->path("app")).save_options(options); // as the options window keeps them
        start();
        rig_->texts.url.set(server_->url("/formats/manifest.mpd"));
        QCOMPARE(download(), streams);
        const QStringList& lines = rig_->log;
        if (told.isEmpty())
            QVERIFY(std::none_of(lines.begin(), lines.end(),
                                 [](const QString& l) { return l.startsWith("Format "); }));
        else
            QVERIFY2(lines.contains(told), qPrintable(lines.join('\n')));
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }

    // Both videos queued from one playlist page follow the preferences.
    void queued_playlist_items_follow_the_preferences() {
        UserOptions options;
        options.choices.video_codec = "h264";
        options.choices.max_frame_rate = 30;
        options.choices.audio_language = "de";
        AppStorage(APP_NAME, fx_->path("app")).save_options(options); // as the options window keeps them
        start();
        const QString feed = server_->url("/feed.xml");
        QVERIFY(previewed(feed));
        QCOMPARE(rig_->texts.status.get(), QString("This link is a playlist of 2 videos."));
        QVERIFY(!choose_->isEnabled());
        rig_->flow.start_download(); // a playlist link: one queue item per video
        QVERIFY(rig_->pump_until([&] { return rig_->downloads.queue().size() == 2; }, JOB_TIMEOUT_MS));
        QVERIFY(rig_->pump_until(
            [&] {
                const auto& items = rig_->downloads.queue().items();
                return std::all_of(items.begin(), items.end(),
                                   [](const QueueItem& i) { return i.finished(); });
            },
            JOB_TIMEOUT_MS));
        QVERIFY(rig_->settle());
        QStringList states;
        for (const QueueItem& item : rig_->downloads.queue().items()) {
            states << item.state_text();
            QCOMPARE(item.choices.video_codec, QString("h264"));
            QCOMPARE(item.choices.audio_language, QString("de"));
        }
        QCOMPARE(states, (QStringList{"Done", "Done"}));
        QCOMPARE(rig_->parts.library.entries().size(), 2);
        for (const DownloadRecord& entry : rig_->parts.library.entries())
            QCOMPARE(streams_of(entry.filepath),
                     (QStringList{"video h264 1280x720 30/1", "audio aac 16000"}));
        QCOMPARE(rig_->log.filter("Format 1+6: H.264 at 30 fps, AAC audio in de").size(), 2);
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }
};

QTEST_MAIN(TestFormatChoice)
#include "test_format_choice.moc"
