// Downloads driven through the main window, with the real yt-dlp, ffmpeg and ffprobe against a
// local server: typing the link and the folder, clicking Start download, and what the window,
// the history and the disk hold afterwards; the hint above an error in its box and in the log.
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int JOB_TIMEOUT_MS = 120000;

QStringList log_lines(const VexloApp& app) {
    return app.ui().log_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Replaces a line entry's text the way typing does.
void type_into(QLineEdit* box, const QString& text) {
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}

} // namespace

class TestDownloadWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    std::unique_ptr<VexloApp> make_app() {
        auto app = make_window(dir_->filePath("app"), dialogs_, dir_->filePath("engine"));
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            return nullptr;
        return app;
    }

    QString downloads() const { return dir_->filePath("downloads"); }

    // Types the link and the folder and clicks Start download.
    static void start(VexloApp& app, const QString& link, const QString& folder) {
        type_into(app.ui().url_entry, link);
        type_into(app.ui().destination_entry, folder);
        QCOMPARE(app.vars().url_var->get(), link);
        QCOMPARE(app.vars().destination_var->get(), folder);
        QVERIFY(app.ui().download_button->isEnabled());
        QTest::mouseClick(app.ui().download_button, Qt::LeftButton);
        QVERIFY(app.download_in_progress());
        QVERIFY(!app.ui().download_button->isEnabled());
    }

    static bool wait_idle(VexloApp& app) {
        return QTest::qWaitFor([&] { return !app.download_in_progress(); }, JOB_TIMEOUT_MS);
    }

    // What a completed download leaves in the window, apart from the entry's title and id.
    void check_completed(VexloApp& app, const QString& link, const QString& format, const QString& path) {
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(app.library().entries().size(), 1);
        const DownloadRecord& entry = app.library().entries().first();
        QCOMPARE(entry.url, link);
        QCOMPARE(entry.filepath, path);
        QCOMPARE(entry.status, QString("Completed"));
        QCOMPARE(entry.filesize_text, format_bytes(static_cast<double>(QFileInfo(path).size())));
        QCOMPARE(entry.duration_text, QString("0:02"));
        QCOMPARE(app.storage().load_history(), app.library().entries());

        const QStringList lines = log_lines(app);
        QVERIFY2(lines.contains("Starting " + format + " download for " + link),
                 qPrintable(lines.join("\n")));
        QCOMPARE(lines.last(), "Saved file: " + path);
        QVERIFY(lines.indexOf("Starting " + format + " download for " + link) < lines.size() - 1);
        QCOMPARE(app.ui().progress_bar->value(), 100);
        QCOMPARE(app.vars().progress_var->get(), QString("Download complete. Ready for the next video."));
        QCOMPARE(app.vars().timing_var->get(), QString("Finished. Paste the next YouTube link when ready."));
        QCOMPARE(app.ui().url_entry->text(), QString());
        QCOMPARE(app.vars().url_var->get(), QString());
        QVERIFY(app.ui().download_button->isEnabled());
        QCOMPARE(app.ui().destination_entry->text(), downloads());
        QVERIFY(dialogs_->calls.isEmpty());
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        Route stalled;
        stalled.content_type = "video/mp4";
        stalled.body = read_all(sample_mp4());
        stalled.stall = true;
        stalled.send_bytes = 4096;
        server_->add("/media/stalled.mp4", stalled);
        server_->add_page(
            "/words", 200, "text/html; charset=utf-8",
            "<html><head><title>Just words</title></head><body><p>No video here.</p></body></html>");
        server_->add_page("/forbidden", 403, "text/html", "<html><body>Forbidden</body></html>");
        // About ten seconds, paced by the server (yt-dlp's own cap is loose): long enough to
        // preview another link meanwhile, even on a busy machine.
        Route big;
        big.content_type = "video/mp4";
        big.body = read_all(sample_mp4()) + QByteArray(1000000, '\0');
        big.rate = 100 * 1024;
        server_->add("/media/big.mp4", big);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        link_engine_tools(dir_->filePath("engine"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // The error box and the log pane put the hint above the whole error text.
    void hint_above_the_error_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("error_says"); // part of the error text below the hint
        QTest::newRow("preview")
            << "preview"
            << "/words"
            << "Hint: this link is not a video page, or yt-dlp does not support its site. "
               "Check the link."
            << "ERROR: Unsupported URL: " + server_->url("/words");
        QTest::newRow("download")
            << "download"
            << "/forbidden"
            << "Hint: the site has probably changed since this yt-dlp was made. Use Tools > "
               "Update yt-dlp... and try again."
            << "yt-dlp stopped before the download finished.";
    }
    void hint_above_the_error() {
        QFETCH(QString, what);
        QFETCH(QString, path);
        QFETCH(QString, hint);
        QFETCH(QString, error_says);
        auto app = make_app();
        QVERIFY(app);
        if (what == "preview") {
            type_into(app->ui().url_entry, server_->url(path));
            QTest::keyClick(app->ui().url_entry, Qt::Key_Return);
        } else {
            app->ui().url_entry->clear();
            QTest::keyClicks(app->ui().url_entry, server_->url(path));
            QVERIFY(trigger_menu_entry(app.get(), "Start download", "Tools"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_->texts("error").isEmpty(), 60000);
        QVERIFY(wait_settled(*app));
        // A download of a link not previewed yet also fetches its details, which fail too: each
        // failure has its box.
        const QStringList boxes = dialogs_->texts("error");
        QCOMPARE(boxes.size(), what == "preview" ? 1 : 2);
        const QString log = app->ui().log_text->toPlainText();
        bool found = false;
        for (const QString& box : boxes) {
            // The box: the hint, a blank line, then the error text in full.
            QVERIFY2(box.startsWith(hint + "\n\n"), qPrintable(box));
            const QString full = box.mid(hint.size() + 2);
            found = found || (what == "preview" ? full.contains(error_says) : full == error_says);
            // The log: the hint on the line right above the same text.
            QVERIFY2(log.contains("\n" + hint + "\n" + full + "\n"), qPrintable(log));
        }
        QVERIFY2(found, qPrintable(boxes.join("\n---\n")));
        QCOMPARE(log.count(hint), boxes.size());
    }

    // A previewed link: the entry takes the preview's title and id, the file its media details.
    void previewed_mp4_download() {
        auto app = make_app();
        QVERIFY(app);
        const QString link = server_->url("/media/sample.mp4");
        type_into(app->ui().url_entry, link);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, JOB_TIMEOUT_MS));
        QCOMPARE(app->preview_metadata().title, QString("sample"));
        QCOMPARE(app->preview_metadata().video_id, QString("sample"));

        start(*app, link, downloads());
        QVERIFY(!app->current_download()->known_video_id.isEmpty());
        QVERIFY(wait_idle(*app));
        QVERIFY(wait_settled(*app)); // the details fetch beside the job has ended and is shown

        const QString path = QDir(downloads()).filePath("sample [sample].mp4");
        check_completed(*app, link, "MP4 Video", path);
        const DownloadRecord& entry = app->library().entries().first();
        QCOMPARE(entry.title, QString("sample"));
        QCOMPARE(entry.video_id, QString("sample"));
        QCOMPARE(entry.file_type, QString("MP4"));
        QCOMPARE(entry.resolution, QString("240p"));
        QCOMPARE(app->vars().status_var->get(), "Saved to " + path);
        QCOMPARE(app->vars().preview_title_var->get(), QString("Paste another YouTube URL"));
        QVERIFY(app->preview_metadata().is_empty());
        QCOMPARE(*app->images().preview_image,
                 app->make_placeholder(VexloApp::PREVIEW_IMAGE_SIZE, "Next URL"));
        QCOMPARE(app->settings().last_used_url, link);
    }

    // A link that was not previewed: its details are fetched beside the job, and whichever
    // arrives first decides where the entry's title comes from.
    void unpreviewed_mp3_download() {
        auto app = make_app();
        QVERIFY(app);
        const QString link = server_->url("/media/sample.mp4");
        app->vars().format_var->set("MP3 Audio");
        start(*app, link, downloads());
        QVERIFY(wait_idle(*app));

        const QString path = QDir(downloads()).filePath("sample [sample].mp3");
        const DownloadRecord entry = app->library().entries().value(0);
        QCOMPARE(entry.file_type, QString("MP3"));
        QCOMPARE(entry.resolution, QString("Audio"));
        if (entry.video_id.isEmpty()) {
            // The job finished first: the title is the file's name, and the late details fill the card.
            QCOMPARE(entry.title, QString("sample [sample]"));
            QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, JOB_TIMEOUT_MS));
            QCOMPARE(app->vars().preview_title_var->get(), QString("sample"));
            QCOMPARE(app->library().entries().first().title, QString("sample [sample]"));
        } else {
            QCOMPARE(entry.title, QString("sample"));
            QCOMPARE(entry.video_id, QString("sample"));
            QVERIFY(wait_settled(*app));
            QCOMPARE(app->vars().status_var->get(), "Saved to " + path);
            QCOMPARE(app->vars().preview_title_var->get(), QString("Paste another YouTube URL"));
        }
        check_completed(*app, link, "MP3 Audio", path);
    }

    void missing_file_ends_in_error() {
        auto app = make_app();
        QVERIFY(app);
        const QString link = server_->url("/media/missing.mp4");
        start(*app, link, downloads());
        // The job and the details fetch beside it both fail, each with its own box.
        QVERIFY(QTest::qWaitFor([&] { return dialogs_->texts("error").size() == 2; }, JOB_TIMEOUT_MS));
        QVERIFY(wait_settled(*app));
        const QStringList boxes = dialogs_->texts("error");
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes.contains("yt-dlp stopped before the download finished."),
                 qPrintable(boxes.join(" / ")));
        for (const auto& call : dialogs_->calls)
            QCOMPARE(call.title, QString("Vexlo Video downloader"));
        QCOMPARE(app->vars().status_var->get(), QString("Download error."));
        const QStringList lines = log_lines(*app);
        QCOMPARE(lines.last(), boxes.last());
        bool ytdlp_error_logged = false;
        for (const QString& line : lines)
            ytdlp_error_logged = ytdlp_error_logged || (line.startsWith("ERROR:") && line.contains("404"));
        QVERIFY2(ytdlp_error_logged, qPrintable(lines.join("\n")));
        QVERIFY(!app->download_in_progress());
        QVERIFY(app->ui().download_button->isEnabled());
        QVERIFY(app->library().entries().isEmpty());
        QCOMPARE(app->storage().load_history().size(), 0);
        QCOMPARE(app->ui().url_entry->text(), link); // kept for another try
        QVERIFY(!QFileInfo::exists(QDir(downloads()).filePath("missing [missing].mp4")));
    }

    void second_start_while_one_runs() {
        auto app = make_app();
        QVERIFY(app);
        const QString link = server_->url("/media/stalled.mp4");
        start(*app, link, downloads());
        QVERIFY(QTest::qWaitFor([&] { return app->controller()._process->running(); }, 30000));
        const auto job = app->controller()._process->current();
        // The details fetch beside the job reads the headers and is done.
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, 30000));
        QCOMPARE(app->vars().status_var->get(), QString("Preview loaded."));
        QVERIFY(app->download_in_progress());
        const QByteArray settings = read_all(app->storage().settings_path);
        const QString log_before = app->ui().log_text->toPlainText();
        const QString status_before = app->vars().status_var->get();
        // Only the stalled job's worker is left; a start would add one for its job at once.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 1; }, 30000));

        type_into(app->ui().url_entry, server_->url("/media/sample.mp4"));
        QAction* entry = menu_entry(app.get(), "Start download", "Tools");
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        emit app->ui().download_button->clicked(); // even a click that got through does nothing
        app->poll_events();                        // and anything it posted is handled
        QCOMPARE(running_workers(), 1);

        QCOMPARE(app->controller()._process->current(), job);
        QVERIFY(job->running());
        QCOMPARE(app->current_download()->url, link);
        QCOMPARE(app->ui().log_text->toPlainText(), log_before);
        QCOMPARE(app->vars().status_var->get(), status_before);
        QCOMPARE(read_all(app->storage().settings_path), settings);
        QVERIFY(dialogs_->calls.isEmpty());
        QVERIFY(!app->ui().download_button->isEnabled());

        // Stop the stalled job; its error ends the download state.
        QVERIFY(app->controller()._process->request_stop());
        QVERIFY(QTest::qWaitFor([&] { return !job->running() && !app->download_in_progress(); }, 30000));
        QVERIFY(app->ui().download_button->isEnabled());
        QVERIFY(app->library().entries().isEmpty());
    }

    // A preview that fails while a download runs shows its box and log line, and the download
    // goes on: Start stays disabled, and the entry takes the download's own link.
    void failed_preview_leaves_the_running_download_alone() {
        auto app = make_app();
        QVERIFY(app);
        app->vars().speed_var->set("2 Mbps");
        const QString link = server_->url("/media/big.mp4");
        start(*app, link, downloads());
        QVERIFY(QTest::qWaitFor([&] { return app->controller()._process->running(); }, 30000));
        // The details fetch beside the job is done before the failing preview starts.
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, 30000));

        const QString bad_link = server_->url("/media/missing.mp4");
        type_into(app->ui().url_entry, bad_link);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return dialogs_->texts("error").size() == 1; }, JOB_TIMEOUT_MS));
        const QString box = dialogs_->texts("error").first();
        QVERIFY2(box.contains("404"), qPrintable(box));
        QCOMPARE(log_lines(*app).last(), box);
        QVERIFY(app->controller()._process->running());
        QVERIFY(app->download_in_progress());
        QVERIFY(!app->ui().download_button->isEnabled());
        QVERIFY(app->vars().status_var->get() != QString("Download error."));

        QVERIFY(wait_idle(*app));
        QCOMPARE(app->library().entries().size(), 1);
        QCOMPARE(app->library().entries().first().url, link);
        QCOMPARE(app->library().entries().first().filepath, QDir(downloads()).filePath("big [big].mp4"));
        QCOMPARE(dialogs_->texts("error").size(), 1);
        QVERIFY(app->ui().download_button->isEnabled());
    }

    void cleanupTestCase() { server_.reset(); }
};

QTEST_MAIN(TestDownloadWindow)
#include "test_download_window.moc"
