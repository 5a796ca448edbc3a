// The first start of a fresh Windows install, walked through the real main window under Wine: the
// application folder holds what the installer puts there (the programs' gpgv.exe, an empty engine
// folder) and no tool; the start opens "Set up Vexlo", whose "Set up now" installs yt-dlp, yt-dlp's
// FFmpeg build and deno from release folders served on 127.0.0.1 (copies of the Windows stand-in
// packed as the real assets are: yt-dlp.exe with a signed SHA2-256SUMS, the FFmpeg build's zip with
// its checksums.sha256, deno's zip with its .sha256sum), each checked; then a preview and a
// download run with what it installed, by keyboard and mouse as a user gives them.
#include "fixtures.h"
#include "http_server.h"
#include "library_fixture.h"
#include "release_server.h"
#include "window_checks.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/engine_window/setup_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

const QString NEW_YT_DLP = QStringLiteral("2026.11.20");
const QString DENO_LINE = QStringLiteral("deno 2.8.0 (stable, release, x86_64-pc-windows-msvc)");

QString tool(const QString& name) {
    return platform::tool_file_name(name);
}

// The starts the stand-ins logged, each as its header line and its arguments joined by spaces.
QStringList logged_runs(const QString& log) {
    QStringList runs;
    for (const QString& line : QString::fromLocal8Bit(read_all(log)).split('\n')) {
        if (line.startsWith('['))
            runs << line;
        else if (!runs.isEmpty() && !line.isEmpty())
            runs.last() += ' ' + line;
    }
    return runs;
}

} // namespace

class TestFirstStart : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<VexloApp> app_;

    QString user_engine() const { return fx_->path("local/Vexlo Video downloader/engine"); }

private slots:
    void initTestCase() {
        prepare_application();
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
        release_->serve_every_install();
    }
    void cleanup() {
        app_.reset();
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        qunsetenv("VEXLO_STANDIN_LOG");
        fx_.reset();
    }

    void set_up_now_then_preview_and_download() {
        // The installed layout: the programs' folder with gpgv.exe beside them, an empty engine folder.
        fx_ = std::make_unique<LibraryFixture>(false);
        QVERIFY(QFile::copy(test_gpgv(), fx_->path("app/gpgv.exe")));
        // The uninstaller the installer writes marks the folder as an installed copy.
        QVERIFY(QFile::copy(test_gpgv(), fx_->path("app/" + UNINSTALLER_EXE_NAME)));
        const QString log = fx_->path("standin.log");
        qputenv("VEXLO_STANDIN_LOG", QDir::toNativeSeparators(log).toUtf8());

        ReleaseFiles yt_dlp;
        yt_dlp.asset = version_script(NEW_YT_DLP);
        release_->publish(yt_dlp);
        release_->publish_ffmpeg(FfmpegRelease{ffmpeg_release_archive(), {}, -1, -1});
        DenoRelease deno;
        deno.zip = make_zip({{tool("deno"), version_script(DENO_LINE), {}}});
        release_->publish_deno(deno);

        // The first start: the window, and "Set up Vexlo" over it listing all three.
        AppOptions options;
        options.app_root = fx_->path("app");
        options.engine_dir = fx_->path("engine");
        options.dialogs = fx_->dialogs;
        app_ = std::make_unique<VexloApp>(options);
        app_->show();
        QVERIFY(QTest::qWaitForWindowExposed(app_.get()));
        // The missing programs by their file names, as the missing-tools message names them.
        QCOMPARE(
            app_->vars().status_var->get(),
            QString(
                "Vexlo cannot preview or download yet: yt-dlp.exe, ffmpeg.exe, ffprobe.exe and ffplay.exe "
                "are missing. Tools > \"Set up Vexlo...\" installs them."));
        QVERIFY(QTest::qWaitFor([this] { return app_->setup_window() != nullptr; }, 10000));
        auto* setup = qobject_cast<SetupWindow*>(app_->setup_window());
        QVERIFY(setup);
        QVERIFY(QTest::qWaitFor([setup] { return setup->plan_shown(); }, 30000));
        QCOMPARE(setup->windowTitle(), QString("Set up Vexlo"));
        QCOMPARE(setup->listed_tools(),
                 (QList<SetupTool>{SetupTool::YtDlp, SetupTool::Ffmpeg, SetupTool::Deno}));

        // "Set up now" has the focus: the space key starts it.
        QCOMPARE(setup->focusWidget(), setup->setup_button);
        QTest::keyClick(setup->setup_button, Qt::Key_Space);
        QVERIFY(setup->busy());
        QTRY_VERIFY_WITH_TIMEOUT(setup->finished(), 120000);
        QCOMPARE(setup->result_label(SetupTool::YtDlp)->text(),
                 QString("yt-dlp %1 is installed and in use. The release's signature was verified.")
                     .arg(NEW_YT_DLP));
        QCOMPARE(
            setup->result_label(SetupTool::Ffmpeg)->text(),
            QString("ffmpeg %1 is installed and in use (with ffprobe and ffplay). It was checked against "
                    "the release's SHA-256 checksum; yt-dlp's FFmpeg builds are not signed.")
                .arg(ffmpeg_release_version()));
        QCOMPARE(setup->result_label(SetupTool::Deno)->text(),
                 QString("deno 2.8.0 is installed and in use. It was checked against its published SHA-256 "
                         "checksum; deno's releases are not signed."));
        QCOMPARE(setup->progress_bar->value(), 100);
        QCOMPARE(app_->vars().status_var->get(),
                 QString("Set-up finished: everything Vexlo needs is in place."));
        QStringList installed = QDir(user_engine()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        installed.sort();
        QStringList expected{tool("yt-dlp"), tool("ffmpeg"), tool("ffprobe"),
                             tool("ffplay"), tool("deno"),   FFMPEG_LICENSE_FILE};
        expected.sort();
        QCOMPARE(installed, expected);
        QPointer<SetupWindow> guard(setup);
        QTest::keyClick(setup->close_button, Qt::Key_Space);
        QTRY_VERIFY(guard.isNull());

        // A preview: the link typed, Enter; the installed yt-dlp answers, told of the installed deno.
        HttpServer page;
        const QString link = page.url("/watch?v=StandIn0001");
        app_->ui().url_entry->setFocus(Qt::TabFocusReason);
        app_->ui().url_entry->selectAll();
        QTest::keyClicks(app_->ui().url_entry, link);
        QTest::keyClick(app_->ui().url_entry, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return app_->preview_metadata().url == link; }, 60000));
        QCOMPARE(app_->preview_metadata().title, QString("Stand-in clip"));
        QVERIFY(wait_settled(*app_));
        const QString deno_argument = "--js-runtimes deno:" + engine_path(user_deno_path(user_engine()));
        const QString yt_dlp_run = "[yt-dlp ";
        const QString installed_yt_dlp =
            QDir::toNativeSeparators(QDir(user_engine()).filePath(tool("yt-dlp")));
        const auto runs_of_installed = [&](const QString& with) {
            QStringList found;
            for (const QString& run : logged_runs(log)) {
                if (run.startsWith(yt_dlp_run) &&
                    run.contains(" " + installed_yt_dlp + "]", Qt::CaseInsensitive) && run.contains(with))
                    found << run;
            }
            return found;
        };
        QCOMPARE(runs_of_installed("--dump-single-json").size(), 1);
        QVERIFY2(runs_of_installed("--dump-single-json").first().contains(deno_argument),
                 qPrintable(runs_of_installed("--dump-single-json").first()));

        // The download: a click on Start download, into the folder the window offers: the user's
        // Downloads folder, as an installed copy saves there.
        const QString folder = app_->vars().destination_var->get();
        QCOMPARE(folder, QDir::toNativeSeparators(
                             QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
        QVERIFY(!QDir(folder).exists("Stand-in clip [StandIn0001].mp4"));
        QVERIFY(app_->ui().download_button->isEnabled());
        QTest::mouseClick(app_->ui().download_button, Qt::LeftButton);
        QVERIFY(app_->download_in_progress());
        QVERIFY(QTest::qWaitFor([&] { return !app_->download_in_progress(); }, 120000));
        QVERIFY(wait_settled(*app_));
        const QString saved = QDir(folder).filePath("Stand-in clip [StandIn0001].mp4");
        QVERIFY2(QFileInfo(saved).isFile(), qPrintable(app_->ui().log_text->toPlainText()));
        QCOMPARE(app_->vars().status_var->get(), "Saved to " + QDir::toNativeSeparators(saved));
        QCOMPARE(app_->library().entries().size(), 1);
        QCOMPARE(app_->library().entries().first().status, QString("Completed"));
        QCOMPARE(app_->library().entries().first().resolution, QString("720p"));
        const QStringList downloads = runs_of_installed("--progress-template");
        QCOMPARE(downloads.size(), 1);
        QVERIFY2(downloads.first().contains(deno_argument), qPrintable(downloads.first()));
        QVERIFY2(downloads.first().contains("--ffmpeg-location " + QDir::toNativeSeparators(user_engine())),
                 qPrintable(downloads.first()));
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }
};

QTEST_MAIN(TestFirstStart)
#include "test_first_start.moc"
