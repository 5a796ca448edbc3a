// Cookies and hints with the real yt-dlp against a local server: the chosen cookies reach the
// server with previews and downloads, a chosen file that is gone stops the run with a reason, and
// real failures come back with the hint that says what to do.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/core/engine/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Name and value must agree with the line in cookies_file_text(), since the tests look for this
// pair in the request headers.
const QByteArray COOKIE_LINE = "vexlo_session=4f1c9e";

// A Netscape-format cookies file holding one cookie for the local server.
QByteArray cookies_file_text() {
    // The fields are separated by tabs: domain, whether subdomains count, path, whether HTTPS is
    // required, expiry, name and value. HTTPS must be FALSE because the local server speaks plain
    // HTTP, and an expiry of 0 means a session cookie.
    return "# Netscape HTTP Cookie File\n"
           "127.0.0.1\tFALSE\t/\tFALSE\t0\tvexlo_session\t4f1c9e\n";
}

} // namespace

// Works on the controller directly, without a window: run() starts one job, reads its records from
// a queue and returns the one that ended it. The server is shared by all tests, so request counts
// carry over from one to the next; the folder is new for each.
class TestCookiesAndHints : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The HOME of the test process, put back after each test because one of them replaces it.
    QByteArray saved_home_;

    QString real_engine() {
        const QString engine = dir_->filePath("engine");
        // Several runs in one test share the folder, so the tools are linked only the first time.
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return engine;
    }

    // Runs a preview or a download of `url` with `cookies`; returns the log lines and the final record.
    EngineEvent run(const QString& what, const QString& url, const CookieSource& cookies,
                    QStringList* log = nullptr) {
        // Each run has its own queue and controller, so a late record of an earlier run cannot be
        // taken for this one's answer.
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->path(), real_engine(), queue);
        // Set before the job starts, so that the run uses the cookies under test.
        controller.cookies = cookies;
        // Anything other than "preview" is run as a download, so a misspelt row would not be
        // noticed here.
        if (what == "preview")
            controller.fetch_metadata_async(url);
        else
            controller.start_download_async(DownloadRequest{
                url, dir_->filePath("downloads"), "MP4 Video", "Best available", {}, {}, {}, {}, {}});
        std::optional<EngineEvent> final_event;
        (void)QTest::qWaitFor(
            [&] {
                // Each poll empties the queue up to the final record. Log lines are gathered on
                // the way, so the caller gets those that came before the end of the job and none
                // that follow it.
                while (auto event = queue->try_take()) {
                    if (event->kind() == EventKind::Log && log)
                        *log << event->message();
                    // These four kinds end a job; records of other kinds, such as progress, are
                    // passed over.
                    if (event->kind() == EventKind::Metadata || event->kind() == EventKind::Complete ||
                        event->kind() == EventKind::Error || event->kind() == EventKind::Skipped) {
                        final_event = *event;
                        return true;
                    }
                }
                return false;
            },
            120000);
        // The final record can arrive while its worker is still finishing. Waiting for the count
        // to reach zero keeps this job from running on into the next run, or into a folder that is
        // about to be deleted.
        if (!QTest::qWaitFor([] { return running_workers() == 0; }, 30000))
            return EngineEvent::named("worker still running");
        // With no final record within 120 seconds the caller gets a record named "timeout", so it
        // need not handle an empty result.
        return final_event.value_or(EngineEvent::named("timeout"));
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        // The same video under a second path: headers are looked up by path, so the download row
        // cannot pass on a request left by the preview row.
        server_->add_file("/download/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_page(
            "/words", 200, "text/html; charset=utf-8",
            "<html><head><title>Just words</title></head><body><p>No video here.</p></body></html>");
        server_->add_page("/forbidden", 403, "text/html", "<html><body>Forbidden</body></html>");
        server_->add_page("/busy", 429, "text/html", "<html><body>Slow down</body></html>");
        // Read once, before any test changes it.
        saved_home_ = qgetenv("HOME");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    // Runs after a failed test too, so the replaced HOME does not leak into the tests that follow.
    void cleanup() { qputenv("HOME", saved_home_); }

    // The chosen file's cookie goes with the request, for a preview and for a download.
    void cookies_file_reaches_the_server_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("path");
        QTest::newRow("preview") << "preview"
                                 << "/media/sample.mp4";
        QTest::newRow("download") << "download"
                                  << "/download/sample.mp4";
    }
    void cookies_file_reaches_the_server() {
        QFETCH(QString, what);
        QFETCH(QString, path);
        const QString file = dir_->filePath("cookie jar/cookies.txt"); // a space: one argument, no shell
        QDir().mkpath(QFileInfo(file).path());
        write_all(file, cookies_file_text());
        // An empty browser name together with a path selects the file.
        const EngineEvent event = run(what, server_->url(path), CookieSource{QString(), file});
        // Checked before the kind, so that a failed run prints its own message and not just two
        // differing kinds.
        QVERIFY2(event.kind() != EventKind::Error, qPrintable(event.message()));
        QCOMPARE(event.kind(), what == "preview" ? EventKind::Metadata : EventKind::Complete);
        const QByteArray headers = server_->last_request_headers(path);
        QVERIFY2(headers.contains("Cookie: " + COOKIE_LINE), headers.constData());

        // Without cookies none is sent.
        run(what, server_->url(path), CookieSource{});
        // The lookup returns the last request for the path. Had the second run sent none, these
        // would still be the first run's headers, cookie included, and the check would fail; so it
        // also shows that a request was made.
        QVERIFY(!server_->last_request_headers(path).contains(COOKIE_LINE));
    }

    // A chosen file that has gone fails the run with a reason; yt-dlp does not run without it.
    void missing_cookies_file_is_an_error_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("preview") << "preview";
        QTest::newRow("download") << "download";
    }
    void missing_cookies_file_is_an_error() {
        QFETCH(QString, what);
        const QString file = dir_->filePath("gone.txt");
        // The server counts over all tests, so the number is taken before the run and compared
        // with the one after it; an unchanged count shows that the video was not requested.
        const int hits = server_->hits("/media/sample.mp4");
        const EngineEvent event = run(what, server_->url("/media/sample.mp4"), CookieSource{QString(), file});
        QCOMPARE(event.kind(), EventKind::Error);
        QCOMPARE(event.message(),
                 "The cookies file " + QDir::toNativeSeparators(file) +
                     " is no longer there. Choose it again under Tools > Cookies from browser > "
                     "Cookies file..., or choose None there.");
        QCOMPARE(server_->hits("/media/sample.mp4"), hits);
    }

    // Checks only how a choice turns into arguments; yt-dlp is not started. No choice must give no
    // arguments at all.
    void browser_arguments() {
        QCOMPARE(CookieSource{}.yt_dlp_arguments(), QStringList{});
        QCOMPARE((CookieSource{"brave", {}}.yt_dlp_arguments()),
                 (QStringList{"--cookies-from-browser", "brave"}));
        const QString file = dir_->filePath("c.txt");
        // Written first because a chosen file that is missing is treated as an error, as the test
        // above shows.
        write_all(file, cookies_file_text());
        QCOMPARE((CookieSource{{}, file}.yt_dlp_arguments()),
                 (QStringList{"--cookies", QDir::toNativeSeparators(file)}));
    }

    // A browser that is not there: yt-dlp's own failure, with the cookie-store hint.
    void browser_without_cookie_store_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("preview") << "preview";
        QTest::newRow("download") << "download";
    }
    void browser_without_cookie_store() {
        QFETCH(QString, what);
        // yt-dlp looks for Firefox profiles under HOME. Pointing it to an empty folder gives the
        // same failure on a machine that has Firefox, and it must be done before the run starts
        // the process.
        qputenv("HOME", dir_->filePath("empty home").toUtf8());
        QDir().mkpath(dir_->filePath("empty home"));
        QStringList log;
        const EngineEvent event =
            run(what, server_->url("/media/sample.mp4"), CookieSource{"firefox", {}}, &log);
        QCOMPARE(event.kind(), EventKind::Error);
        // The preview's error is yt-dlp's text; the download's is in its log.
        const QString text = what == "preview" ? event.message() : log.join('\n');
        QVERIFY2(text.contains("could not find firefox cookies database"), qPrintable(text));
        // The sample line has a made-up path, so equality shows that the hint depends on the
        // phrase and not on the folder named after it. The next check rules out that both hints
        // are merely empty.
        QCOMPARE(event.hint(), error_hint("could not find firefox cookies database in /x"));
        QVERIFY(event.hint().contains("could not read the browser's cookies"));
    }

    // Real failures of yt-dlp, each with its hint.
    void real_failures_get_their_hint_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("url"); // a path on the server, or a whole address
        // A fragment of yt-dlp's own output, while hint_says is a fragment of the hint added to
        // it. Both are searched for, not compared whole, so the surrounding wording may change.
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("hint_says");
        QTest::newRow("preview of a page without video") << "preview"
                                                         << "/words"
                                                         << "Unsupported URL"
                                                         << "not a video page";
        QTest::newRow("preview forbidden") << "preview"
                                           << "/forbidden"
                                           << "HTTP Error 403"
                                           << "Update yt-dlp...";
        QTest::newRow("preview too many requests") << "preview"
                                                   << "/busy"
                                                   << "HTTP Error 429"
                                                   << "Wait a while";
        // Relies on nothing listening on port 1 of the local machine, so the connection is refused
        // at once.
        QTest::newRow("preview of a closed port") << "preview"
                                                  << "http://127.0.0.1:1/watch"
                                                  << "Connection refused"
                                                  << "could not be reached";
        QTest::newRow("download forbidden") << "download"
                                            << "/forbidden"
                                            << "HTTP Error 403"
                                            << "Update yt-dlp...";
        QTest::newRow("download of a page without video") << "download"
                                                          << "/words"
                                                          << "Unsupported URL"
                                                          << "not a video page";
    }
    void real_failures_get_their_hint() {
        QFETCH(QString, what);
        QFETCH(QString, url);
        QFETCH(QString, says);
        QFETCH(QString, hint_says);
        QStringList log;
        // Rows that begin with a slash are joined to the local server's address; the closed-port
        // row is a whole address and goes through as it is.
        const EngineEvent event =
            run(what, url.startsWith('/') ? server_->url(url) : url, CookieSource{}, &log);
        QCOMPARE(event.kind(), EventKind::Error);
        const QString text = what == "preview" ? event.message() : log.join('\n');
        QVERIFY2(text.contains(says), qPrintable(text));
        // The hint is printed on failure, which shows whether a wrong one was chosen or none.
        QVERIFY2(event.hint().contains(hint_says), qPrintable(event.hint()));
        if (what == "download") // the record's own text stays as it was
            QCOMPARE(event.message(), QString("yt-dlp stopped before the download finished."));
    }
};

// No window is made, so the test needs no display; the application object still provides the event
// loop that the waits in run() use.
QTEST_GUILESS_MAIN(TestCookiesAndHints)
#include "test_cookies_and_hints.moc"
