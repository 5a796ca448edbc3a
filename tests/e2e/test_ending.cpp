// How the program ends: asked from outside by a signal (logout, `kill`, a closed terminal) it runs
// the close path and exits with code 0; closed again and again while a probe, a thumbnail fetch or
// a download runs (the real yt-dlp against the test's own server), it exits with code 0 every time
// and leaves a complete settings file. VEXLO_CLOSE_REPEATS sets the number of closes per kind of
// work (50 unless told; the sanitizer run uses fewer, as each start costs several seconds there).
#include "fixtures.h"
#include "http_server.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace vexlo::test;

namespace {

// The settings file as the close path leaves it: one complete JSON object with every field, holding
// the link that was in the URL box.
QString settings_problem(const QString& path, const QString& expected_link) {
    const QByteArray bytes = read_all(path);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return "not a complete JSON object: " + QString::fromUtf8(bytes.left(200));
    const QJsonObject object = document.object();
    for (const char* key :
         {"download_path", "preferred_format", "preferred_resolution", "speed_label", "theme_profile",
          "last_used_url", "custom_image_path", "background_audio_path", "background_audio_loop"}) {
        if (!object.contains(QLatin1String(key)))
            return QStringLiteral("no %1").arg(key);
    }
    if (object.value("last_used_url").toString() != expected_link)
        return "last_used_url is " + object.value("last_used_url").toString();
    return {};
}

// Processes of ours whose command line mentions `needle` (yt-dlp children the ended programs left
// to finish on their own, as a closing program does not stop them).
QList<qint64> processes_mentioning(const QByteArray& needle) {
    QList<qint64> found;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numeric = false;
        const qint64 pid = it.fileName().toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(it.filePath() + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

} // namespace

class TestEnding : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<HttpServer> server_;

    QString engine() {
        const QString folder = dir_->filePath("engine");
        if (!QFileInfo::exists(folder))
            link_engine_tools(folder);
        return folder;
    }
    QString settings_file() const { return dir_->filePath("local/Vexlo Video downloader/settings.json"); }

    // Waits for the yt-dlp children of ended programs to finish with the server's answers; any
    // still running after a minute are ended, so none outlives the test.
    void reap_children() {
        const QByteArray needle = "127.0.0.1:" + QByteArray::number(server_->port());
        QElapsedTimer clock;
        clock.start();
        while (!processes_mentioning(needle).isEmpty() && clock.elapsed() < 60000)
            QTest::qWait(200);
        for (const qint64 pid : processes_mentioning(needle))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_file("/thumb.jpg", sample_jpeg(), "image/jpeg");
        Route stall;
        stall.content_type = "image/jpeg";
        stall.body = read_all(sample_jpeg());
        stall.stall = true;
        stall.send_bytes = stall.body.size() / 2;
        server_->add("/thumb-stalls.jpg", stall);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
    }

    void cleanup() { reap_children(); }

    void ended_by_signal_data() {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("modal");
        QTest::newRow("SIGTERM, idle") << int(SIGTERM) << "none" << false;
        QTest::newRow("SIGINT, idle") << int(SIGINT) << "none" << false;
        QTest::newRow("SIGHUP, idle") << int(SIGHUP) << "none" << false;
        QTest::newRow("SIGTERM during a probe") << int(SIGTERM) << "probe" << false;
        QTest::newRow("SIGHUP with a message box open") << int(SIGHUP) << "none" << true;
    }
    void ended_by_signal() {
        QFETCH(int, signal_number);
        QFETCH(QString, work);
        QFETCH(bool, modal);
        const QString link = "https://youtu.be/signalled";
        const ClosingRun run = run_close_during_work(dir_->filePath("local"), dir_->filePath("app"), engine(),
                                                     {{"VEXLO_TEST_WORK", work},
                                                      {"VEXLO_TEST_URL", server_->url("/media/sample.mp4")},
                                                      {"VEXLO_TEST_BOX", link},
                                                      {"VEXLO_TEST_MODAL", modal ? "1" : "0"}},
                                                     signal_number);
        QVERIFY(run.signalled);
        QVERIFY(run.finished);
        QVERIFY(!run.crashed); // a program ended by the signal's default action counts as crashed
        QCOMPARE(run.exit_code, 0);
        const QString problem = settings_problem(settings_file(), link);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void close_during_work_repeated_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("path");
        QTest::newRow("probe") << "probe"
                               << "/media/sample.mp4";
        QTest::newRow("thumbnail fetch") << "thumbnail"
                                         << "/thumb-stalls.jpg";
        QTest::newRow("download") << "download"
                                  << "/media/sample.mp4";
    }
    void close_during_work_repeated() {
        QFETCH(QString, work);
        QFETCH(QString, path);
        const int repeats = qEnvironmentVariableIsSet("VEXLO_CLOSE_REPEATS")
                                ? qEnvironmentVariableIntValue("VEXLO_CLOSE_REPEATS")
                                : 50;
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qsizetype finished_downloads = 0;
        for (int i = 0; i < repeats; ++i) {
            const int close_ms = random.bounded(1500);
            const QString link = QStringLiteral("https://youtu.be/run%1").arg(i);
            const ClosingRun run =
                run_close_during_work(dir_->filePath("local"), dir_->filePath("app"), engine(),
                                      {{"VEXLO_TEST_WORK", work},
                                       {"VEXLO_TEST_URL", server_->url(path)},
                                       {"VEXLO_TEST_BOX", link},
                                       {"VEXLO_TEST_CLOSE_MS", QString::number(close_ms)}});
            const QString where = QStringLiteral("run %1 of %2, closed after %3 ms (seed %4)")
                                      .arg(i + 1)
                                      .arg(repeats)
                                      .arg(close_ms)
                                      .arg(seed);
            QVERIFY2(run.finished, qPrintable(where));
            QVERIFY2(!run.crashed, qPrintable(where));
            QVERIFY2(run.exit_code == 0,
                     qPrintable(where + QStringLiteral(": exit code %1").arg(run.exit_code)));
            QString problem = settings_problem(settings_file(), link);
            // A download that finished before the close empties the URL box for the next link, so
            // the link saved at the close is then the empty one, and the library holds the file.
            const qsizetype saved =
                QJsonDocument::fromJson(read_all(dir_->filePath("local/Vexlo Video downloader/history.json")))
                    .array()
                    .size();
            if (work == "download" && saved > finished_downloads) {
                problem = settings_problem(settings_file(), QString());
                finished_downloads = saved;
            }
            QVERIFY2(problem.isEmpty(), qPrintable(where + ": " + problem));
        }
        if (work == "thumbnail")
            QVERIFY(server_->hits("/thumb-stalls.jpg") > 0);
    }
};

QTEST_GUILESS_MAIN(TestEnding)
#include "test_ending.moc"
