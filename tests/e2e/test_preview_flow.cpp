// The preview card driven through the window's own controls, with the real yt-dlp reading pages
// from a local server.

#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/thumbnails.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// One server lasts for the whole run, while each test and each data row gets a new folder, new
// dialogs and a new window. Some tests press the controls and wait for yt-dlp; others post an
// engine event and call the poll themselves, which tests the card without a download. The server's
// hit counts add up over the run, so tests compare the difference.
class TestPreviewFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    // Holds the engine links, the app folder and the local data of a single test; replacing it
    // deletes the previous folder.
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
    QString picture_; // the served thumbnail: 4:3, so the 16:9 frame crops strips off top and bottom

    // The tools are linked at the first call in a new folder. The window shares dialogs_ with the
    // test, which is how the test sees the boxes it raised.
    std::unique_ptr<VexloApp> make_app() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return make_window(dir_->filePath("app"), dialogs_, engine);
    }

    // The path has to match the LOCALAPPDATA value that init() sets; otherwise the checks would
    // look at a file the window never writes.
    QString settings_file() const { return dir_->filePath("local/Vexlo Video downloader/settings.json"); }
    // Content that is not a JSON object gives an empty object, so a look-up yields an empty string
    // and the comparison fails without a crash.
    QJsonObject saved_settings() const { return QJsonDocument::fromJson(read_all(settings_file())).object(); }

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

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        // The variable is set for the whole process and has to be in place before make_app()
        // builds the window. Each test overwrites it with its own folder.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    void preview_shows_details_and_thumbnail_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("Preview button") << "button";
        QTest::newRow("Enter in the URL box") << "enter";
        QTest::newRow("Tools menu") << "menu";
    }
    void preview_shows_details_and_thumbnail() {
        QFETCH(QString, trigger);
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // Each row fetches the picture once from the same server, so the total would be 1, 2 and 3
        // over the three rows; the difference stays 1.
        const int fetched_before = server_->hits("/thumb.png");
        const QString link = server_->url("/watch");
        // The blanks around the link show which values are trimmed: the saved link and the
        // metadata are, while the box and its variable keep what was typed.
        const QString typed = "  " + link + "  ";
        app->ui().url_entry->clear();
        QTest::keyClicks(app->ui().url_entry, typed);

        if (trigger == "button")
            QTest::mouseClick(app->findChild<QPushButton*>("preview_button"), Qt::LeftButton);
        else if (trigger == "enter")
            QTest::keyClick(app->ui().url_entry, Qt::Key_Return);
        else
            QVERIFY(trigger_menu_entry(app.get(), "Preview current URL"));

        // Fetching: at once, before any answer.
        QCOMPARE(app->vars().status_var->get(), QString("Fetching video details..."));
        QCOMPARE(app->vars().preview_title_var->get(), QString("Checking video details..."));
        QCOMPARE(app->vars().preview_meta_var->get(),
                 QString("Pulling title, thumbnail, duration, and estimated size with yt-dlp."));
        QVERIFY(same_pixels(app->images().preview_image, app->make_placeholder({320, 180}, "Loading")));
        // The link is saved when the fetch starts, not when it succeeds.
        QCOMPARE(saved_settings().value("last_used_url").toString(), link);
        QCOMPARE(app->ui().url_entry->text(), typed);
        QCOMPARE(app->vars().url_var->get(), typed);

        // The long limit allows for starting the real yt-dlp and reading the page.
        QTRY_COMPARE_WITH_TIMEOUT(app->vars().status_var->get(), QString("Preview loaded."), 60000);
        QCOMPARE(app->vars().preview_title_var->get(), QString("Sample clip"));
        QCOMPARE(
            app->vars().preview_meta_var->get(),
            QString("Duration: Unknown\nEstimated size: Unknown\nType: MP4\nResolution: Best available"));
        QCOMPARE(app->preview_metadata().url, link);

        // The thumbnail arrives in the cache with the served bytes and becomes the picture,
        // decoded by content (the cache file is named ".jpg" but holds PNG).
        const QString cached = app->storage().cached_thumbnail_path(app->preview_metadata().video_id);
        QVERIFY(cached.endsWith(".jpg"));
        // At a width of 320 a 4:3 picture is 240 high, so 60 rows have to go to reach 180.
        const QImage expected = cover_crop(QImage(picture_), {320, 180});
        // The details arrive first and the picture follows, so it needs a wait of its own after
        // "Preview loaded.".
        QTRY_VERIFY_WITH_TIMEOUT(same_pixels(app->images().preview_image, expected), 20000);
        QCOMPARE(read_all(cached), read_all(picture_));
        QCOMPARE(server_->hits("/thumb.png") - fetched_before, 1);
        QVERIFY(dialogs_->calls.isEmpty());
        QCOMPARE(app->ui().url_entry->text(), typed);
    }

    void blank_box_asks_for_a_link_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "  \t ";
    }
    void blank_box_asks_for_a_link() {
        QFETCH(QString, typed);
        auto app = make_app();
        // The text is set through the variable because a typed tab would move the focus instead of
        // entering the box.
        app->vars().url_var->set(typed);
        // A copy taken before the click shows later that the picture did not change, not even to
        // the "Loading" placeholder.
        const std::optional<QImage> picture = app->images().preview_image;
        QTest::mouseClick(app->findChild<QPushButton*>("preview_button"), Qt::LeftButton);
        QCOMPARE(dialogs_->calls.size(), 1);
        QCOMPARE(dialogs_->calls[0].kind, QString("information"));
        QCOMPARE(dialogs_->calls[0].title, QString("Vexlo Video downloader"));
        QCOMPARE(dialogs_->calls[0].text, QString("Paste a YouTube URL first."));
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download."));
        QCOMPARE(app->vars().preview_title_var->get(), QString("Paste a YouTube URL and click Preview"));
        QCOMPARE(app->vars().preview_meta_var->get(),
                 QString("Title, thumbnail, duration, size, format, and resolution show here."));
        QVERIFY(picture && same_pixels(app->images().preview_image, *picture));
        // No settings file means that the blank text was turned away before the step that saves
        // the last link.
        QVERIFY(!QFileInfo::exists(settings_file()));
        // Once background work has settled, an empty queue and a single box show that the click
        // started no fetch.
        QVERIFY(wait_settled(*app));
        QVERIFY(app->queue()->empty());
        QCOMPARE(dialogs_->calls.size(), 1);
    }

    // A failed fetch leaves the card fetching, keeps the earlier preview and shows yt-dlp's message.
    void failed_preview_keeps_the_fetching_card() {
        auto app = make_app();
        PreviewMetadata earlier;
        earlier.url = "https://youtu.be/earlier";
        earlier.title = "Earlier";
        // The event is handled directly, without queue or poll, so an earlier preview is in place
        // before the click.
        app->handle_event(EngineEvent::metadata(earlier));
        // The server has no route for this path, and its 404 answer has to come through in
        // yt-dlp's message.
        app->vars().url_var->set(server_->url("/missing.mp4"));
        QTest::mouseClick(app->findChild<QPushButton*>("preview_button"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->texts("error").size(), 1, 60000);
        const QString message = dialogs_->texts("error").constFirst();
        QVERIFY2(message.startsWith("ERROR:") && message.contains("404"), qPrintable(message));
        QCOMPARE(app->vars().status_var->get(), QString("Download error."));
        QCOMPARE(app->vars().preview_title_var->get(), QString("Checking video details..."));
        QCOMPARE(app->vars().preview_meta_var->get(),
                 QString("Pulling title, thumbnail, duration, and estimated size with yt-dlp."));
        QVERIFY(same_pixels(app->images().preview_image, app->make_placeholder({320, 180}, "Loading")));
        // The metadata is replaced only by a successful fetch, so it still describes the earlier
        // video while the card shows the fetching texts.
        QCOMPARE(app->preview_metadata().url, earlier.url);
        QCOMPARE(app->preview_metadata().title, earlier.title);
    }

    // One poll carries the details and, when the cache already holds the file, the picture.
    void cached_thumbnail_shows_in_the_same_poll_data() {
        QTest::addColumn<QString>("video_id");
        QTest::addColumn<bool>("with_link");
        QTest::addColumn<QString>("cache_name"); // file present before the poll; empty: none
        QTest::addColumn<bool>("shows_cached");
        QTest::addColumn<int>("fetches");

        // A cached file is shown when the record has an id or a link. With neither, as in the
        // fifth row, the placeholder stays even though the "unknown" file exists. Each row with a
        // link also has its file in the cache, so no row expects a fetch.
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
        auto app = make_app();
        const int hits_before = server_->hits("/thumb.png");
        if (!cache_name.isEmpty()) {
            // An empty id leads to the file "unknown.jpg", so that name is turned back into an
            // empty id here. The check below confirms that the path ends in the expected name.
            const QString file =
                app->storage().cached_thumbnail_path(cache_name == "unknown" ? "" : cache_name);
            QVERIFY(file.endsWith("/" + cache_name + ".jpg"));
            QDir().mkpath(QFileInfo(file).path());
            write_all(file, read_all(sample_jpeg()));
        }
        PreviewMetadata meta;
        meta.url = "https://youtu.be/" + video_id;
        meta.video_id = video_id;
        meta.title = "Cached";
        meta.thumbnail_url = with_link ? server_->url("/thumb.png") : QString();
        app->queue()->post(EngineEvent::metadata(meta));
        // A single call has to do all the work: the event loop does not run between the post and
        // the picture check, so a picture that came later would fail.
        app->poll_events();
        QCOMPARE(app->vars().status_var->get(), QString("Preview loaded."));
        QVERIFY(app->queue()->empty());
        const QImage cached = cover_crop(QImage(sample_jpeg()), {320, 180});
        const QImage placeholder = app->make_placeholder({320, 180}, "Preview");
        QVERIFY(same_pixels(app->images().preview_image, shows_cached ? cached : placeholder));
        // A fetch started by mistake gets time to reach the server before the hits are counted.
        QVERIFY(wait_settled(*app));
        QCOMPARE(server_->hits("/thumb.png") - hits_before, fetches);
    }

    // "thumbnail_ready" also redraws the dashboard list, so a card drawn with a placeholder picks
    // up the thumbnail that has just reached the cache.
    void thumbnail_ready_redraws_the_history_cards() {
        // The history is written before the window is built, so its list starts with this record.
        // The id "abc" links the card to the cache file written later.
        QDir().mkpath(dir_->filePath("local/Vexlo Video downloader"));
        write_all(dir_->filePath("local/Vexlo Video downloader/history.json"),
                  "[{\"title\": \"A\", \"video_id\": \"abc\", \"file_type\": \"MP4\"}]");
        auto app = make_app();
        const QImage card_picture = cover_crop(QImage(sample_jpeg()), {170, 96});
        // This proves that the card starts without the picture, so the same comparison at the end
        // shows a real change.
        QVERIFY(!same_pixels(app->ui().history_list->model()->thumbnail(0), card_picture)); // the placeholder
        // The spy is attached after the window is built, so it counts only the redraw caused by
        // the event.
        QSignalSpy redrawn(app->ui().history_list->model(), &QAbstractItemModel::dataChanged);
        const QString file = app->storage().cached_thumbnail_path("abc");
        QDir().mkpath(QFileInfo(file).path());
        write_all(file, read_all(sample_jpeg()));
        app->queue()->post(EngineEvent::thumbnail_ready(file));
        app->poll_events();
        // The event carries the file's path, and the preview takes its picture from there although
        // no metadata has been loaded. The same file is cropped to 320 by 180 here and to 170 by
        // 96 for the card.
        QVERIFY(same_pixels(app->images().preview_image, cover_crop(QImage(sample_jpeg()), {320, 180})));
        // The card's row is redrawn with the picture now in the cache.
        QCOMPARE(redrawn.size(), 1);
        // The first argument of dataChanged is the top left index of the changed range.
        QCOMPARE(redrawn[0][0].toModelIndex().row(), 0);
        QVERIFY(same_pixels(app->ui().history_list->model()->thumbnail(0), card_picture));
        // The row count shows that the card was updated in place and no second one added.
        QCOMPARE(app->ui().history_list->model()->rowCount(), 1);
    }

    // A record without fields falls back to the unknown texts and the placeholder.
    void record_without_payload_uses_fallbacks() {
        auto app = make_app();
        // The event has only its name. Its resolution reads "Unknown", while a fetched page that
        // gives none reads "Best available", so the two cases are told apart.
        app->queue()->post(EngineEvent::named("metadata"));
        app->poll_events();
        QCOMPARE(app->vars().preview_title_var->get(), QString("Unknown title"));
        QCOMPARE(app->vars().preview_meta_var->get(),
                 QString("Duration: Unknown\nEstimated size: Unknown\nType: Unknown\nResolution: Unknown"));
        QVERIFY(same_pixels(app->images().preview_image, app->make_placeholder({320, 180}, "Preview")));
        // The fallback texts belong to the card alone; the stored metadata stays empty.
        QVERIFY(app->preview_metadata().is_empty());
    }
};

// Tests with a matching _data slot run once for each row, with init() before each run.
QTEST_MAIN(TestPreviewFlow)
#include "test_preview_flow.moc"
