// The preview card's flow over its controllers, with the real yt-dlp reading pages from a local
// server; the event pump hands the records over as the window's does. No main window.

#include "http_server.h"
#include "library_fixture.h"
#include "vexlo/ui/main_window/event_pump.h"
#include "vexlo/ui/main_window/thumbnails.h"
#include "window_checks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The controllers over the fixture's folders (the real tools in its engine folder) and a pump.
struct PreviewRig {
    // Without `tools` the engine folder is empty, as a fresh install's before its tools arrive.
    explicit PreviewRig(bool tools = true) : fixture(tools) {}
    LibraryFixture fixture;
    MainParts main{fixture};
    EventPump pump{EventPumpParts{main.parts.queue, main.downloads, main.flow, main.parts.guard,
                                  [this](const QStringList& lines) { main.log << lines; }}};
    BoundTexts& texts() { return main.texts.vars; }
    PictureCache& images() { return main.parts.images; }
    const PreviewMetadata& metadata() const { return main.preview.metadata(); }
    ScriptedDialogs& dialogs() { return *fixture.dialogs; }
    QString settings_file() const { return fixture.path("local/Vexlo Video downloader/settings.json"); }
    QJsonObject saved_settings() const { return QJsonDocument::fromJson(read_all(settings_file())).object(); }
};

} // namespace

class TestPreviewFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<PreviewRig> rig_;
    QString picture_; // the served thumbnail: 4:3, so the 16:9 frame crops strips off top and bottom

private slots:
    // Runs once before all tests. The server has to exist before the page is written, because the
    // page contains its addresses.
    void initTestCase() {
        picture_ = picture_4x3_png();
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/thumb.png", picture_, "image/png");
        Route html;
        html.content_type = "text/html; charset=utf-8";
        // The page names a title, a picture and a video but no duration or size, which is why the
        // loaded preview expects "Unknown" for both.
        html.body = "<html><head><title>Sample clip</title>"
                    "<meta property=\"og:title\" content=\"Sample clip\">"
                    "<meta property=\"og:image\" content=\"" +
                    server_->url("/thumb.png").toUtf8() +
                    "\">"
                    "<meta property=\"og:video\" content=\"" +
                    server_->url("/media/sample.mp4").toUtf8() +
                    "\">"
                    "<meta property=\"og:video:type\" content=\"video/mp4\">"
                    "</head><body></body></html>";
        server_->add("/watch", html);
    }

    void init() { rig_ = std::make_unique<PreviewRig>(); }
    void cleanup() {
        QVERIFY(rig_->main.settle());
        rig_.reset();
    }

    // The buttons, keys and menu entry that ask for a preview are the window's; each runs this
    // (ui.test_window_commands).
    void preview_shows_details_and_thumbnail() {
        PreviewRig& app = *rig_;
        const int fetched_before = server_->hits("/thumb.png");
        const QString link = server_->url("/watch");
        const QString typed = "  " + link + "  ";
        app.texts().url_var->set(typed);
        app.main.preview.preview_video();

        // Fetching: at once, before any answer.
        QCOMPARE(app.texts().status_var->get(), QString("Fetching video details..."));
        QCOMPARE(app.texts().preview_title_var->get(), QString("Checking video details..."));
        QCOMPARE(app.texts().preview_meta_var->get(),
                 QString("Pulling title, thumbnail, duration, and estimated size with yt-dlp."));
        QVERIFY(same_pixels(app.images().preview_image, app.images().placeholder({320, 180}, "Loading")));
        QCOMPARE(app.saved_settings().value("last_used_url").toString(), link);
        QCOMPARE(app.texts().url_var->get(), typed);

        QTRY_COMPARE_WITH_TIMEOUT(app.texts().status_var->get(), QString("Preview loaded."), 60000);
        QCOMPARE(app.texts().preview_title_var->get(), QString("Sample clip"));
        QCOMPARE(
            app.texts().preview_meta_var->get(),
            QString("Duration: Unknown\nEstimated size: Unknown\nType: MP4\nResolution: Best available"));
        QCOMPARE(app.metadata().url, link);

        // The thumbnail arrives in the cache with the served bytes and becomes the picture,
        // decoded by content (the cache file is named ".jpg" but holds PNG).
        const QString cached = app.main.parts.storage.cached_thumbnail_path(app.metadata().video_id);
        QVERIFY(cached.endsWith(".jpg"));
        const QImage expected = cover_crop(QImage(picture_), {320, 180});
        QTRY_VERIFY_WITH_TIMEOUT(same_pixels(app.images().preview_image, expected), 20000);
        QCOMPARE(read_all(cached), read_all(picture_));
        QCOMPARE(server_->hits("/thumb.png") - fetched_before, 1);
        QVERIFY(app.dialogs().calls.isEmpty());
        QCOMPARE(app.texts().url_var->get(), typed);
    }

    void blank_box_asks_for_a_link_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "  \t ";
    }
    void blank_box_asks_for_a_link() {
        QFETCH(QString, typed);
        PreviewRig& app = *rig_;
        app.texts().url_var->set(typed);
        app.main.preview.show_preview_from_cache(); // the picture a window starts with
        const std::optional<QImage> picture = app.images().preview_image;
        app.main.preview.preview_video();
        QCOMPARE(app.dialogs().calls.size(), 1);
        QCOMPARE(app.dialogs().calls[0].kind, QString("information"));
        QCOMPARE(app.dialogs().calls[0].title, QString("Vexlo Video downloader"));
        QCOMPARE(app.dialogs().calls[0].text, QString("Paste a YouTube URL first."));
        QCOMPARE(app.texts().status_var->get(), QString("Ready to download."));
        QCOMPARE(app.texts().preview_title_var->get(), QString("Paste a YouTube URL and click Preview"));
        QCOMPARE(app.texts().preview_meta_var->get(),
                 QString("Title, thumbnail, duration, size, format, and resolution show here."));
        QVERIFY(picture && same_pixels(app.images().preview_image, *picture));
        QVERIFY(!QFileInfo::exists(app.settings_file()));
        QVERIFY(app.main.settle());
        QVERIFY(app.main.parts.queue->empty());
        QCOMPARE(app.dialogs().calls.size(), 1);
    }

    // A failed fetch takes the card back to the texts and the picture it starts with, keeps the
    // earlier preview and shows the failure's message; the status line says it.
    void failed_preview_returns_the_card_to_its_first_texts_data() {
        QTest::addColumn<bool>("tools");
        QTest::addColumn<QString>("path");    // the served page the box names
        QTest::addColumn<QString>("message"); // what the error box begins with
        QTest::addColumn<QString>("names");   // and what it contains
        QTest::newRow("a page that is not there") << true << "/missing.mp4"
                                                  << "ERROR:"
                                                  << "404";
        QTest::newRow("missing tools") << false << "/watch"
                                       << "Missing required tools: "
                                       << "yt-dlp";
    }
    void failed_preview_returns_the_card_to_its_first_texts() {
        QFETCH(bool, tools);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, names);
        rig_ = std::make_unique<PreviewRig>(tools);
        PreviewRig& app = *rig_;
        PreviewMetadata earlier;
        earlier.url = "https://youtu.be/earlier";
        earlier.title = "Earlier";
        app.main.flow.take(EngineEvent::metadata(earlier));
        app.texts().url_var->set(server_->url(path));
        app.main.preview.preview_video();
        QCOMPARE(app.texts().preview_title_var->get(), QString("Checking video details..."));
        QTRY_COMPARE_WITH_TIMEOUT(app.dialogs().texts("error").size(), 1, 60000);
        const QString shown = app.dialogs().texts("error").constFirst();
        QVERIFY2(shown.contains(message) && shown.contains(names), qPrintable(shown));
        QCOMPARE(app.texts().status_var->get(), QString("Download error."));
        QCOMPARE(app.texts().preview_title_var->get(), QString("Paste a YouTube URL and click Preview"));
        QCOMPARE(app.texts().preview_meta_var->get(),
                 QString("Title, thumbnail, duration, size, format, and resolution show here."));
        QVERIFY(same_pixels(app.images().preview_image, app.images().placeholder({320, 180}, "Preview")));
        QCOMPARE(app.metadata().url, earlier.url);
        QCOMPARE(app.metadata().title, earlier.title);
        QCOMPARE(app.texts().url_var->get(), server_->url(path));
    }

    // Only the failure of the fetch the card waits for ends its waiting: an earlier preview's, or a
    // download's own fetch of details, leaves "Checking video details..." until the answer comes.
    void only_the_awaited_fetch_ends_the_wait() {
        PreviewRig& app = *rig_;
        app.texts().url_var->set(server_->url("/missing.mp4"));
        app.main.preview.preview_video();
        app.texts().url_var->set(server_->url("/watch"));
        app.main.preview.preview_video();
        app.main.parts.queue->post(
            EngineEvent::error("Unable to fetch video details.", ErrorSource::Details));
        // Both answers come; the first preview's failure shows its box without touching the card.
        QTRY_COMPARE_WITH_TIMEOUT(app.texts().preview_title_var->get(), QString("Sample clip"), 60000);
        QVERIFY(app.main.settle());
        QCOMPARE(app.dialogs().texts("error").size(), 2);
        QCOMPARE(app.texts().preview_title_var->get(), QString("Sample clip"));
        QCOMPARE(app.metadata().url, server_->url("/watch"));
    }

    // One poll carries the details and, when the cache already holds the file, the picture.
    void cached_thumbnail_shows_in_the_same_poll_data() {
        QTest::addColumn<QString>("video_id");
        QTest::addColumn<bool>("with_link");
        QTest::addColumn<QString>("cache_name"); // file present before the poll; empty: none
        QTest::addColumn<bool>("shows_cached");
        QTest::addColumn<int>("fetches");

        QTest::newRow("cached, with link") << "abc" << true << "abc" << true << 0;
        QTest::newRow("cached, no link") << "abc" << false << "abc" << true << 0;
        QTest::newRow("not cached, no link") << "abc" << false << "" << false << 0;
        QTest::newRow("no id shares the unknown file") << "" << true << "unknown" << true << 0;
        QTest::newRow("no id, no link keeps the placeholder") << "" << false << "unknown" << false << 0;
        QTest::newRow("another id's file is not used") << "abc" << false << "xyz" << false << 0;
    }
    void cached_thumbnail_shows_in_the_same_poll() {
        QFETCH(QString, video_id);
        QFETCH(bool, with_link);
        QFETCH(QString, cache_name);
        QFETCH(bool, shows_cached);
        QFETCH(int, fetches);
        PreviewRig& app = *rig_;
        const int hits_before = server_->hits("/thumb.png");
        if (!cache_name.isEmpty()) {
            const QString file =
                app.main.parts.storage.cached_thumbnail_path(cache_name == "unknown" ? "" : cache_name);
            QVERIFY(file.endsWith("/" + cache_name + ".jpg"));
            QDir().mkpath(QFileInfo(file).path());
            write_all(file, read_all(sample_jpeg()));
        }
        PreviewMetadata meta;
        meta.url = "https://youtu.be/" + video_id;
        meta.video_id = video_id;
        meta.title = "Cached";
        meta.thumbnail_url = with_link ? server_->url("/thumb.png") : QString();
        app.main.parts.queue->post(EngineEvent::metadata(meta));
        app.pump.poll();
        QCOMPARE(app.texts().status_var->get(), QString("Preview loaded."));
        QVERIFY(app.main.parts.queue->empty());
        const QImage cached = cover_crop(QImage(sample_jpeg()), {320, 180});
        const QImage placeholder = app.images().placeholder({320, 180}, "Preview");
        QVERIFY(same_pixels(app.images().preview_image, shows_cached ? cached : placeholder));
        QVERIFY(app.main.settle());
        QCOMPARE(server_->hits("/thumb.png") - hits_before, fetches);
    }

    // A record without fields falls back to the unknown texts and the placeholder.
    void record_without_payload_uses_fallbacks() {
        PreviewRig& app = *rig_;
        app.main.parts.queue->post(EngineEvent::named("metadata"));
        app.pump.poll();
        QCOMPARE(app.texts().preview_title_var->get(), QString("Unknown title"));
        QCOMPARE(app.texts().preview_meta_var->get(),
                 QString("Duration: Unknown\nEstimated size: Unknown\nType: Unknown\nResolution: Unknown"));
        QVERIFY(same_pixels(app.images().preview_image, app.images().placeholder({320, 180}, "Preview")));
        QVERIFY(app.metadata().is_empty());
    }
};

// Tests with a matching _data slot run once for each row, with init() before each run.
QTEST_MAIN(TestPreviewFlow)
#include "test_preview_flow.moc"
