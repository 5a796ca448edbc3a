/*
 * Runs the controller's thumbnail download against a local HTTP server and judges it by what
 * reaches the event queue and what is left in the cache folder. The server and its routes are set
 * up once, while the folder, queue and controller are rebuilt before each test, so files and
 * events start from nothing. Some tests go through the asynchronous entry and have to wait for
 * workers; the others call the worker's body on the test thread, so its events are already queued
 * when it returns.
 */
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <future>
#include <thread>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Every byte value, line endings and NULs included, so any decoding or newline translation shows.
QByteArray binary_body() {
    // 64 rounds of 256 values plus the four closing bytes give 16388 bytes. The inner counter is
    // an int because a byte-sized one could never reach 256 and end the loop.
    QByteArray bytes;
    for (int round = 0; round < 64; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    }
    return bytes + "\r\n\n\r";
}

// Answers one request with a body of `size` bytes and no Content-Length (the body ends when the
// connection closes), so the size is only known while it streams in. Returns the port.
std::thread serve_unannounced_body(qint64 size, std::promise<quint16>& port) {
    // The port promise is captured by reference, so the caller must keep it alive until the value
    // is set. The server is created inside the thread because Qt sockets belong to the thread that
    // makes them.
    return std::thread([size, &port] {
        QTcpServer server;
        // Port 0 lets the system pick a free one, so the number exists only after listen() and is
        // handed over then. A caller blocked on the future therefore connects to a server that is
        // already listening.
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        socket->waitForReadyRead(5000);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n");
        // A client that gives up at its cap closes the connection, which ends the loop early. A
        // size of 6000 is up to 12 chunks of 500, and the 11th is the first to pass a cap of 5000.
        for (qint64 sent = 0; sent < size && socket->state() == QAbstractSocket::ConnectedState;
             sent += 500) {
            socket->write(QByteArray(int(std::min<qint64>(500, size - sent)), 'z'));
            // No event loop runs in this thread, so this wait is what pushes the chunk out and
            // notices a closed connection.
            socket->waitForBytesWritten(2000);
        }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(2000);
    });
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test and each data row; a slot ending in
// _data supplies the rows for the slot of the same name.
class TestThumbnailFetch : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;

    QString cache_dir() const { return dir_->filePath("thumb_cache"); }
    QString target() const { return QDir(cache_dir()).filePath("vid123.jpg"); }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also
    // show.
    QStringList cache_files() const { return QDir(cache_dir()).entryList(QDir::Files | QDir::Hidden); }

    // Takes what is queued now and never waits, so a caller expecting a worker's event must wait
    // for it first.
    QList<EngineEvent> drain() {
        QList<EngineEvent> events;
        while (auto event = queue_->try_take())
            events << *event;
        return events;
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        Route picture;
        picture.content_type = "image/jpeg";
        picture.body = binary_body();
        server_->add("/pic.jpg", picture);
        Route missing;
        missing.status = 404;
        missing.body = "gone";
        server_->add("/missing.jpg", missing);
        Route html;
        html.content_type = "text/html";
        html.body = "<html>not a picture</html>";
        server_->add("/page.html", html);
        Route redirect;
        redirect.status = 302;
        redirect.location = server_->url("/pic.jpg").toUtf8();
        server_->add("/moved.jpg", redirect);
        // Copied from the route above to keep its 302 status; only the destination changes.
        Route to_file = redirect;
        to_file.location = "file:///etc/hostname";
        server_->add("/to-file.jpg", to_file);
        Route stall;
        stall.body = binary_body();
        stall.stall = true;
        stall.send_bytes = 100;
        server_->add("/stall.jpg", stall);
        Route exact;
        // This body and the next, 1000 and 1001 bytes, sit on either side of the cap of 1000 that
        // their rows in outcomes_data() pass.
        exact.body = QByteArray(1000, 'x');
        server_->add("/exact-cap.jpg", exact);
        Route over;
        over.body = QByteArray(1001, 'x');
        server_->add("/over-cap.jpg", over);
        Route huge;
        huge.body = QByteArray(YtDlpController::THUMBNAIL_MAX_BYTES + 1, 'y');
        server_->add("/huge.jpg", huge);
    }

    // The folder comes first because the paths below derive from it. The cache folder is created
    // here since a download into a missing folder is expected to fail, as
    // a_failed_write_is_silent() checks.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        QDir().mkpath(cache_dir());
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), dir_->filePath("engine"), queue_);
    }

    void fetches_on_a_worker_and_announces_the_file() {
        controller_->fetch_thumbnail_async(server_->url("/pic.jpg"), target());
        // The event is the only signal waited for: the file is read right after it, so it must be
        // complete before the event is posted.
        QVERIFY(QTest::qWaitFor([&] { return !queue_->empty(); }, 20000));
        const QList<EngineEvent> events = drain();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type(), QString("thumbnail_ready"));
        QCOMPARE(events[0].path(), target());
        QCOMPARE(read_all(target()), binary_body());
        QCOMPARE(cache_files(), QStringList{"vid123.jpg"}); // no temporary file left beside it

        const QByteArray headers = server_->last_request_headers("/pic.jpg");
        QVERIFY2(headers.contains("\r\nUser-Agent: Mozilla/5.0 Vexlo/1.0\r\n"), headers.constData());
        QVERIFY2(!headers.contains("gzip"), headers.constData()); // the body must come as served
    }

    void an_existing_target_is_announced_at_once_without_network() {
        write_all(target(), QByteArray()); // even an empty file counts
        // The server outlives each test, so its hit count is compared with the value at the start
        // rather than with zero.
        const int hits_before = server_->hits("/pic.jpg");
        controller_->fetch_thumbnail_async(server_->url("/pic.jpg"), target());
        const QList<EngineEvent> events = drain(); // already posted when the call returned
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type(), QString("thumbnail_ready"));
        QCOMPARE(events[0].path(), target());
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000)); // a fetch would have asked
        QCOMPARE(server_->hits("/pic.jpg"), hits_before);
        QVERIFY(queue_->empty());
        QCOMPARE(read_all(target()), QByteArray());
    }

    void an_empty_address_does_nothing_even_with_the_file_present() {
        // With a non-empty address this file would be announced at once, so the silence shows that
        // the empty address is what decides.
        write_all(target(), "old");
        controller_->fetch_thumbnail_async(QString(), target());
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        QVERIFY(queue_->empty());
    }

    // The worker's body, run here directly with a short time-out and the cap given per row.
    void outcomes_data() {
        QTest::addColumn<QString>("address"); // a path on the test server, or a whole address
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QByteArray>("saved");

        const qint64 cap = YtDlpController::THUMBNAIL_MAX_BYTES;
        QTest::newRow("redirect followed") << "/moved.jpg" << cap << true << binary_body();
        QTest::newRow("not a picture, saved as served")
            << "/page.html" << cap << true << QByteArray("<html>not a picture</html>");
        QTest::newRow("body exactly at the cap")
            << "/exact-cap.jpg" << qint64(1000) << true << QByteArray(1000, 'x');
        QTest::newRow("error status") << "/missing.jpg" << cap << false << QByteArray();
        QTest::newRow("stalled body") << "/stall.jpg" << cap << false << QByteArray();
        QTest::newRow("one byte over the cap") << "/over-cap.jpg" << qint64(1000) << false << QByteArray();
        QTest::newRow("over the 20 MB cap") << "/huge.jpg" << cap << false << QByteArray();
        QTest::newRow("redirect to a file address") << "/to-file.jpg" << cap << false << QByteArray();
        QTest::newRow("file address") << "file:///etc/hostname" << cap << false << QByteArray();
        // Without a leading slash the address is passed on unchanged, so the fetch itself has to
        // refuse it.
        QTest::newRow("no scheme") << "127.0.0.1/pic.jpg" << cap << false << QByteArray();
        QTest::newRow("nothing listening") << "http://127.0.0.1:1/pic.jpg" << cap << false << QByteArray();
    }

    void outcomes() {
        QFETCH(QString, address);
        QFETCH(qint64, cap);
        QFETCH(bool, announced);
        QFETCH(QByteArray, saved);
        const QString url = address.startsWith('/') ? server_->url(address) : address;
        // Runs to its end on this thread, so drain() needs no wait. The time-out of 700 keeps the
        // stalled row short.
        YtDlpController::_fetch_thumbnail(*controller_, url, target(), "thumbnail_ready", 700, cap);

        const QList<EngineEvent> events = drain();
        if (announced) {
            QCOMPARE(events.size(), 1);
            QCOMPARE(events[0].path(), target());
            QCOMPARE(read_all(target()), saved);
            QCOMPARE(cache_files(), QStringList{"vid123.jpg"});
        } else {
            QCOMPARE(events.size(), 0);
            QCOMPARE(cache_files(), QStringList()); // no file, partial or temporary
        }
    }

    void a_body_without_announced_length_is_capped_too_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("announced");
        QTest::newRow("within the cap") << qint64(4000) << true;
        QTest::newRow("over the cap") << qint64(6000) << false;
    }

    void a_body_without_announced_length_is_capped_too() {
        QFETCH(qint64, size);
        QFETCH(bool, announced);
        std::promise<quint16> port;
        std::thread server = serve_unannounced_body(size, port);
        const QString url = QString("http://127.0.0.1:%1/stream.jpg").arg(port.get_future().get());
        YtDlpController::_fetch_thumbnail(*controller_, url, target(), "thumbnail_ready", 2000, 5000);
        // Joined before the checks because a failing QCOMPARE returns from the function, and
        // destroying a thread that is still joinable ends the whole program.
        server.join();
        QCOMPARE(queue_->empty(), !announced);
        if (announced)
            QCOMPARE(read_all(target()), QByteArray(int(size), 'z'));
        else
            QCOMPARE(cache_files(), QStringList());
    }

    void a_failed_write_is_silent() {
        // init() does not create this folder, so the picture is served normally and only the
        // saving can fail.
        const QString inside_missing = dir_->filePath("no-such-folder/vid.jpg");
        YtDlpController::_fetch_thumbnail(*controller_, server_->url("/pic.jpg"), inside_missing,
                                          "thumbnail_ready");
        QVERIFY(queue_->empty());
        QVERIFY(!QFileInfo::exists(inside_missing));
    }
};

QTEST_GUILESS_MAIN(TestThumbnailFetch)
#include "test_thumbnail_fetch.moc"
