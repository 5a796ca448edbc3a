// What yt-dlp reads and writes in a download job, with the real yt-dlp against a local server: a
// user's own yt-dlp configuration changes nothing, a folder named "$HOME" gets the file itself,
// and a file that is not video or audio never becomes a download.
#include "fixtures.h"
#include "http_server.h"
#include "vexlo/core/engine/controller.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

bool is_final(const EngineEvent& event) {
    return event.type() == "complete" || event.type() == "error" || event.type() == "skipped";
}

QString describe(const EngineEvent& event) {
    if (event.type() == "complete")
        return "complete " + event.file_path();
    return event.type() + " " + event.message();
}

} // namespace

class TestDownloadInputs : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    EventQueuePtr queue_;
    std::unique_ptr<YtDlpController> controller_;
    QByteArray saved_home_;
    QByteArray saved_config_home_;

    QString downloads() const { return dir_->filePath("downloads"); }

    QList<EngineEvent> run(const QString& engine, const DownloadRequest& request) {
        queue_ = std::make_shared<EventQueue>();
        controller_ = std::make_unique<YtDlpController>(dir_->path(), engine, queue_);
        controller_->start_download_async(request);
        QList<EngineEvent> events;
        const bool done = QTest::qWaitFor(
            [&] {
                while (auto event = queue_->try_take()) {
                    events << *event;
                    if (is_final(*event))
                        return true;
                }
                return false;
            },
            120000);
        if (!done)
            events << EngineEvent::named("timeout");
        return events;
    }

    QString real_engine() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return engine;
    }

    DownloadRequest request(const QString& url, const QString& folder) {
        return DownloadRequest{url, folder, "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        // Served as video, named as a desktop launcher: Debian's yt-dlp keeps the name's extension.
        server_->add_file("/media/cats.desktop", sample_mp4(), "video/mp4");
        saved_home_ = qgetenv("HOME");
        saved_config_home_ = qgetenv("XDG_CONFIG_HOME");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        // The user's home for yt-dlp: its configuration and where "$HOME" and "~" lead.
        QDir().mkpath(dir_->filePath("home/.config/yt-dlp"));
        qputenv("HOME", dir_->filePath("home").toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
    }

    void cleanup() {
        qputenv("HOME", saved_home_);
        if (saved_config_home_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved_config_home_);
    }

    // A user's yt-dlp configuration that keeps a download archive made the download print no file
    // line, and the newest-file fall-back then took an unrelated file for the download.
    void a_user_configuration_is_not_read() {
        const QString archive = dir_->filePath("home/archive.txt");
        write_all(archive, "generic sample\n");
        write_all(dir_->filePath("home/.config/yt-dlp/config"),
                  ("--download-archive " + archive + "\n").toUtf8());
        QDir().mkpath(downloads());
        write_all(downloads() + "/holiday.mp4", "an older video of the user's");

        const QList<EngineEvent> events =
            run(real_engine(), request(server_->url("/media/sample.mp4"), downloads()));
        const QString expected = downloads() + "/sample [sample].mp4";
        QCOMPARE(describe(events.last()), "complete " + expected);
        QCOMPARE(read_all(expected), read_all(sample_mp4()));
        QCOMPARE(read_all(downloads() + "/holiday.mp4"), QByteArray("an older video of the user's"));
        QCOMPARE(read_all(archive), QByteArray("generic sample\n"));
    }

    // yt-dlp runs in a working folder of its own, whatever folder the program runs in.
    void yt_dlp_runs_in_a_private_folder() {
        const QString seen = dir_->filePath("cwd.txt");
        const QString engine = dir_->filePath("scripted");
        link_engine_tools(engine, {"ffmpeg", "ffprobe", "ffplay"});
        write_script(engine, "yt-dlp", "pwd > '" + seen + "'");
        const QString before = QDir::currentPath();
        QDir().mkpath(dir_->filePath("program-cwd"));
        QDir::setCurrent(dir_->filePath("program-cwd"));
        run(engine, request("https://youtu.be/x", downloads()));
        QDir::setCurrent(before);
        const QString folder = QString::fromUtf8(read_all(seen)).trimmed();
        QCOMPARE(folder,
                 QDir(dir_->filePath("local/Vexlo Video downloader/runtime_temp")).filePath("yt-dlp-work"));
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // The fall-back that looks for the newest file when yt-dlp names none considers only what the
    // job brought: a file that was there before is not taken.
    void the_fallback_takes_no_older_file() {
        const QString engine = dir_->filePath("scripted");
        link_engine_tools(engine, {"ffmpeg", "ffprobe", "ffplay"});
        write_script(engine, "yt-dlp", "exit 0");
        QDir().mkpath(downloads());
        write_all(downloads() + "/holiday.mp4", "an older video of the user's");
        QTest::qWait(100); // saved a moment before the job starts
        const QList<EngineEvent> events = run(engine, request("https://youtu.be/x", downloads()));
        QCOMPARE(describe(events.last()),
                 QString("skipped Not downloaded: yt-dlp ended without saving a file for "
                         "this link. The log shows what it said."));
        QCOMPARE(read_all(downloads() + "/holiday.mp4"), QByteArray("an older video of the user's"));
    }

    // yt-dlp expands "$NAME" and a leading "~" in its output template; a folder literally so named
    // gets the file itself.
    void folder_names_with_dollar_and_tilde_data() {
        QTest::addColumn<QString>("folder"); // relative ones are read against the program's folder
        QTest::newRow("$HOME") << "downloads/$HOME/clips";
        QTest::newRow("${HOME}") << "downloads/${HOME}/clips";
        QTest::newRow("$HOME inside a name") << "downloads/saved$HOME~x/clips";
        QTest::newRow("leading ~") << "~/clips";
    }
    void folder_names_with_dollar_and_tilde() {
        QFETCH(QString, folder);
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        const QString absolute = dir_->filePath(folder);
        const QList<EngineEvent> events =
            run(real_engine(),
                request(server_->url("/media/sample.mp4"), folder.startsWith("~") ? folder : absolute));
        QDir::setCurrent(before);
        const QString expected = absolute + "/sample [sample].mp4";
        QCOMPARE(describe(events.last()), "complete " + expected);
        QCOMPARE(read_all(expected), read_all(sample_mp4()));
        // Nothing went to the expanded place.
        QCOMPARE(
            QDir(dir_->filePath("home")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{".config"});
    }

    // A server that sends a desktop launcher as "video/mp4": the file is removed and no download
    // is recorded.
    void a_file_that_is_not_media_is_not_a_download() {
        QDir().mkpath(downloads());
        write_all(downloads() + "/notes.txt", "mine");
        const QList<EngineEvent> events =
            run(real_engine(), request(server_->url("/media/cats.desktop"), downloads()));
        QCOMPARE(describe(events.last()),
                 QString("error The download is not a video or audio file: cats [cats].desktop"));
        QCOMPARE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"notes.txt"});
    }
};

QTEST_GUILESS_MAIN(TestDownloadInputs)
#include "test_download_inputs.moc"
