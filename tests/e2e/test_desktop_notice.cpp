// Desktop notices of downloads that ended, delivered over a session bus of the test's own (a real
// dbus-daemon) to a notification service the test plays, with the real yt-dlp and ffmpeg
// downloading from a local server. The downloads are started by their controller and told by the
// progress card over plain widgets, a plain widget standing for the main window.
#include "fixtures.h"
#include "http_server.h"
#include "library_fixture.h"
#include "vexlo/core/constants.h"
#include "vexlo/ui/main_window/desktop_notice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int JOB_TIMEOUT_MS = 120000;
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");

struct Notice {
    QString app_name;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The desktop's side: records every notice it is given.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notice> notices;
    QStringList capabilities;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app_name, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        notices.append({app_name, summary, body, hints});
        return static_cast<uint>(notices.size());
    }
};

// A session bus that lives as long as the test program; its address is set before the
// application object exists, so the program's own session bus is this one.
class SessionBus {
public:
    SessionBus() {
        const QString config = dir_.filePath("session.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bus configuration");
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(socket())
                       .toUtf8());
        file.close();
        // It complains of the open-file limit when run as root; what matters shows as a failure here.
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
        if (!daemon_.waitForStarted(10000))
            qFatal("dbus-daemon did not start");
        for (int i = 0; i < 500 && !QFileInfo::exists(socket()); ++i)
            QThread::msleep(10);
        if (!QFileInfo::exists(socket()))
            qFatal("dbus-daemon made no socket");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
    }
    ~SessionBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString address() const { return QStringLiteral("unix:path=") + socket(); }

private:
    QString socket() const { return dir_.filePath("bus"); }
    QTemporaryDir dir_;
    QProcess daemon_;
};

SessionBus* session_bus = nullptr;

} // namespace

class TestDesktopNotice : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<LibraryFixture> fx_;
    NotificationService service_;
    QDBusConnection service_bus_{QStringLiteral("unset")};
    // A window of another program, in front while the download ends.
    std::unique_ptr<QWidget> elsewhere_;

    bool offer_service(bool offered) {
        if (offered)
            return service_bus_.registerService(SERVICE);
        return service_bus_.unregisterService(SERVICE);
    }

    static void activate(QWidget* window) {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Starts the link with the current choices and waits until the job has ended.
    void download(CardParts& rig, const QString& link) {
        rig.texts.url.set(link);
        rig.texts.destination.set(fx_->path("downloads"));
        rig.flow.start_download();
        QVERIFY(rig.downloads.busy());
        QVERIFY(rig.pump_until([&] { return !rig.downloads.busy(); }));
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        service_bus_ = QDBusConnection::connectToBus(session_bus->address(), QStringLiteral("service"));
        QVERIFY(service_bus_.isConnected());
        QVERIFY(service_bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                                            QDBusConnection::ExportAllSlots));
        QVERIFY(offer_service(true));
        elsewhere_ = std::make_unique<QWidget>();
        elsewhere_->setWindowTitle("Another program");
        elsewhere_->resize(200, 100);
    }

    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        service_.notices.clear();
        service_.capabilities = {QStringLiteral("body")};
    }

    // A download that ends while the user is in another program's window: the desktop is told
    // which file was saved, or which link failed and why.
    void ends_while_elsewhere() {
        CardParts rig(*fx_);
        rig.window.show();
        activate(elsewhere_.get());

        download(rig, server_->url("/media/sample.mp4"));
        QVERIFY(QTest::qWaitFor([&] { return service_.notices.size() == 1; }, 10000));
        const Notice saved = service_.notices.first();
        QCOMPARE(saved.summary, QString("Download finished"));
        QCOMPARE(saved.body, QString("sample [sample].mp4"));
        QCOMPARE(saved.app_name, QString("Vexlo Video downloader"));
        QCOMPARE(saved.hints.value("desktop-entry").toString(), QString("vexlo"));
        QVERIFY(QFileInfo(QDir(fx_->path("downloads")).filePath("sample [sample].mp4")).isFile());

        const QString missing = server_->url("/media/missing.mp4");
        download(rig, missing);
        QVERIFY(QTest::qWaitFor([&] { return service_.notices.size() == 2; }, 10000));
        const Notice failed = service_.notices.last();
        QCOMPARE(failed.summary, QString("Download failed"));
        const QStringList lines = failed.body.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), missing);
        QVERIFY2(lines.last().contains("404"), qPrintable(failed.body));
        // The window still shows the failure in its box when the user comes back.
        QVERIFY(!fx_->dialogs->texts("error").isEmpty());
        QVERIFY(rig.settle());
    }

    // No notice while one of the program's windows is in front, nor when the user turned them off.
    void no_notice_data() {
        QTest::addColumn<bool>("in_front");
        QTest::addColumn<bool>("notify");
        QTest::newRow("in front") << true << true;
        QTest::newRow("turned off") << false << false;
    }
    void no_notice() {
        QFETCH(bool, in_front);
        QFETCH(bool, notify);
        UserOptions options;
        options.notify = notify;
        AppStorage(APP_NAME, fx_->path("app")).save_options(options); // as the options window keeps them
        CardParts rig(*fx_);
        rig.window.show();
        activate(in_front ? &rig.window : elsewhere_.get());
        download(rig, server_->url("/media/sample.mp4"));
        QCOMPARE(rig.parts.library.entries().size(), 1);
        QTest::qWait(1000);
        QCOMPARE(service_.notices.size(), 0);
    }

    // Plain text stays plain: a service that reads markup gets the text escaped, one that does not
    // gets it as it is; with no service on the bus nothing is shown, then or later.
    void text_and_missing_service() {
        QWidget window;
        const QString body = QStringLiteral("Tom & Jerry <b>live</b> [x].mp4");
        service_.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
        show_desktop_notice(&window, "Download finished", body);
        QVERIFY(QTest::qWaitFor([&] { return service_.notices.size() == 1; }, 10000));
        QCOMPARE(service_.notices.last().body, QString("Tom &amp; Jerry &lt;b&gt;live&lt;/b&gt; [x].mp4"));

        service_.capabilities = {QStringLiteral("body")};
        show_desktop_notice(&window, "Download finished", body);
        QVERIFY(QTest::qWaitFor([&] { return service_.notices.size() == 2; }, 10000));
        QCOMPARE(service_.notices.last().body, body);

        QVERIFY(offer_service(false));
        show_desktop_notice(&window, "Download finished", "while the service is away");
        QTest::qWait(1000);
        QVERIFY(offer_service(true));
        show_desktop_notice(&window, "Download finished", "after it came back");
        QVERIFY(QTest::qWaitFor([&] { return service_.notices.size() == 3; }, 10000));
        QTest::qWait(500);
        QCOMPARE(service_.notices.size(), 3);
        QCOMPARE(service_.notices.last().body, QString("after it came back"));
    }
};

int main(int argc, char** argv) {
    SessionBus bus;
    session_bus = &bus;
    QApplication app(argc, argv);
    TestDesktopNotice test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_notice.moc"
