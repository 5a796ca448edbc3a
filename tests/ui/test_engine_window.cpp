// The "yt-dlp engine" window and its commands, built over a controller and a plain owner window
// without a main window: what it shows, its controls by keyboard and through the accessibility
// interface, the update and the way back through it, closing it during a download, its start-up
// choice, and the start-up notice of an old yt-dlp. On Windows the engine's programs and the
// releases are copies of the Windows stand-in, and gpgv.exe beside the programs checks signatures.
#include "fixtures.h"
#include "library_fixture.h"
#include "release_server.h"
#include "screen_checks.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/engine_window/engine_controller.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The version the published test release reports about itself. It is later than the 2023.03.04 of
// the linked yt-dlp, so the start-up check counts it as newer, and the status and label texts must
// repeat it.
const QString NEW_VERSION = QStringLiteral("2026.11.20");

// Hidden and system entries are listed too, so a leftover temporary file or broken link shows up
// in the exact comparisons. Folders are left out, the order is by name, and a folder that does not
// exist gives an empty list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A program's file name on this system ("yt-dlp.exe" on Windows).
QString tool(const QString& name) {
    return platform::tool_file_name(name);
}

// A path as the window shows it: with the system's separators.
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The first version number the application's ffmpeg answers: Debian's, or the Windows stand-in's.
#ifdef Q_OS_WIN
const QString FFMPEG_MAJOR = QStringLiteral("7.");
#else
const QString FFMPEG_MAJOR = QStringLiteral("5.");
#endif

} // namespace

class TestEngineWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    // Holds both the application's folder and the per-user one. The path helpers below read
    // through it, so they work only between init() and cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    RecordingGuard guard_;

    QString app_engine() const { return dir_->filePath("app/engine"); }
    // The test's own spelling of the per-user folder. Rig takes its folder from AppStorage
    // instead, so the checks on engine.json and on user_engine() hold only while the two agree.
    QString data_root() const { return dir_->filePath("local/Vexlo Video downloader"); }
    QString user_engine() const { return data_root() + "/engine"; }

    // What the main window gives the engine's commands: the controller over the application's
    // engine folder (and the per-user one, as the start takes it), the event queue and a window.
    struct Rig {
        // AppStorage is built here just to work out the per-user folder, so LOCALAPPDATA has to
        // point into the temporary folder before a Rig is made.
        Rig(const QString& app_root, const QString& engine_dir, RecordingGuard& guard)
            : controller(app_root, engine_dir, queue),
              engine(controller, guard, app_root, engine_dir, AppStorage(APP_NAME, app_root).data_root,
                     queue) {
            engine.refresh_engine_tools();
        }
        // The body of a destructor runs before the members go, so the window is deleted while the
        // engine, the controller and the queue still exist. A null pointer is fine here.
        ~Rig() { delete engine.window(); }
        // Declared first because members are initialised in the order of declaration, and both the
        // controller and the engine are given this queue in the constructor.
        EventQueuePtr queue = std::make_shared<EventQueue>();
        YtDlpController controller;
        EngineController engine;
        QWidget owner;

        // The lines of the "log" records posted so far.
        QStringList logged() {
            // Takes everything out of the queue and drops the events of other kinds. A second call
            // returns only what was posted in between, so a test that needs the lines twice must
            // keep the list.
            QStringList lines;
            while (auto event = queue->try_take())
                if (event->kind() == EventKind::Log)
                    lines << event->message();
            return lines;
        }
    };

    std::unique_ptr<Rig> make_rig() {
        QDir().mkpath(dir_->filePath("app"));
#ifdef Q_OS_WIN
        // The installer ships gpgv.exe beside the programs, where the channel takes it from.
        if (!QFileInfo::exists(dir_->filePath("app/gpgv.exe")))
            QFile::copy(test_gpgv(), dir_->filePath("app/gpgv.exe"));
#endif
        return std::make_unique<Rig>(dir_->filePath("app"), app_engine(), guard_);
    }

    // Returns a window whose facts are already on show, or null when none was opened or the facts
    // took longer than 30 seconds. QVERIFY cannot be used in a function that returns a value, so
    // the callers check for null.
    static EngineWindow* open(Rig& rig) {
        auto* window =
            qobject_cast<EngineWindow*>(rig.engine.open_window(&rig.owner, *find_profile("youtube")));
        // The facts arrive after open_window() has returned. Waiting runs the event loop, and
        // without it the labels would be compared too early.
        if (window && !QTest::qWaitFor([window] { return window->facts_shown(); }, 30000))
            return nullptr;
        return window;
    }

    // Presses a button the way a keyboard user does: focus, then space.
    static void press(QPushButton* button) {
        // The key goes through normal event handling, so a disabled button does not react. A test
        // that presses one would see no work start.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }

private slots:
    void initTestCase() {
        // The program's font and style, which the window's texts are measured in.
        prepare_application();
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
        release_->serve_every_install();
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
#ifdef Q_OS_WIN
        // The application's yt-dlp answers as Debian's does.
        place_engine_tools(app_engine(), {"ffmpeg", "ffprobe", "ffplay"});
        write_version_program(app_engine(), "yt-dlp", "2023.03.04");
#else
        link_engine_tools(app_engine());
#endif
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }
    void cleanup() {
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        QVERIFY(guard_.failures.isEmpty());
        dir_.reset();
    }

    void shows_the_programs_in_use() {
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("yt-dlp engine"));
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), &rig->owner);
        QCOMPARE(rig->engine.window(), window);
        const int age = int(QDate(2023, 3, 4).daysTo(QDate::currentDate()));
        QCOMPARE(window->yt_dlp_label->text(),
                 QString("yt-dlp: %1\nVersion 2023.03.04, released %2 days ago.")
                     .arg(shown(QDir(app_engine()).filePath(tool("yt-dlp"))))
                     .arg(age));
        QVERIFY2(window->ffmpeg_label->text().startsWith(
                     "ffmpeg: " + shown(QDir(app_engine()).filePath(tool("ffmpeg"))) + "\nVersion " +
                     FFMPEG_MAJOR),
                 qPrintable(window->ffmpeg_label->text()));
        QVERIFY(window->js_label->text().startsWith("JavaScript runtime: "));
        // Opened again, it is built afresh: one window at a time.
        EngineWindow* again = open(*rig);
        QVERIFY(again);
        QCOMPARE(rig->owner.findChildren<EngineWindow*>().size(), 1);
        QCOMPARE(rig->engine.window(), again);
    }

    // Every control is in the tab chain and carries its role and name for assistive technology.
    void controls_by_keyboard_and_accessibility() {
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        struct Control {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        const QList<Control> controls{
            {window->check_button, QAccessible::Button, "Check for updates"},
            {window->update_button, QAccessible::Button, "Update now"},
            {window->previous_button, QAccessible::Button, "Use previous version"},
            {window->deno_button, QAccessible::Button, "Install deno"},
            {window->previous_deno_button, QAccessible::Button, "Use previous deno"},
            {window->ffmpeg_button, QAccessible::Button, "Install ffmpeg"},
            {window->previous_ffmpeg_button, QAccessible::Button, "Use previous ffmpeg"},
            {window->ffmpeg_note_label, QAccessible::StaticText, "About ffmpeg's builds"},
            {window->ffmpeg_label, QAccessible::StaticText, "ffmpeg in use"},
            {window->js_label, QAccessible::StaticText, "JavaScript runtime"},
            {window->deno_note_label, QAccessible::StaticText, "About deno's releases"},
            {window->cancel_button, QAccessible::Button, "Cancel update"},
            {window->close_button, QAccessible::Button, "Close"},
            {window->startup_check, QAccessible::CheckBox, "Check for updates at start-up"},
            {window->progress_bar, QAccessible::ProgressBar, "Update progress"},
            {window->status_label, QAccessible::StaticText, "Update status"},
            {window->yt_dlp_label, QAccessible::StaticText, "yt-dlp in use"},
        };
        for (const Control& control : controls) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control.widget);
            QVERIFY(face);
            QCOMPARE(face->role(), control.role);
            QCOMPARE(face->text(QAccessible::Name), control.name);
        }
        for (QWidget* focusable :
             {static_cast<QWidget*>(window->check_button), static_cast<QWidget*>(window->update_button),
              static_cast<QWidget*>(window->previous_button), static_cast<QWidget*>(window->deno_button),
              static_cast<QWidget*>(window->previous_deno_button),
              static_cast<QWidget*>(window->ffmpeg_button),
              static_cast<QWidget*>(window->previous_ffmpeg_button),
              static_cast<QWidget*>(window->close_button), static_cast<QWidget*>(window->startup_check)})
            QVERIFY(focusable->focusPolicy() & Qt::TabFocus);
        // The space key toggles the start-up choice; it goes into engine.json, not the settings.
        window->startup_check->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->startup_check, Qt::Key_Space);
        QVERIFY(window->startup_check->isChecked());
        QCOMPARE(load_engine_options(data_root()).check_at_startup, true);
        QVERIFY(!read_all(data_root() + "/settings.json").contains("check"));
        // Esc closes the window.
        QPointer<EngineWindow> guard(window);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
    }

    // Update through the window: the new copy is used from then on; the way back returns to the
    // application's copy. A failure names its step and changes nothing.
    void update_and_go_back() {
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION);
        release_->publish(files);

        press(window->check_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QVERIFY2(window->status_text().startsWith("A different yt-dlp is available"),
                 qPrintable(window->status_text()));
        QCOMPARE(release_->asset_hits(), 0);

        press(window->update_button);
        QVERIFY(window->busy());
        QVERIFY(!window->update_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(),
                 QString("yt-dlp %1 is installed and in use. The release's signature was verified.")
                     .arg(NEW_VERSION));
        QCOMPARE(window->progress_bar->value(), 100);
        QCOMPARE(rig->controller.yt_dlp, QDir(user_engine()).filePath(tool("yt-dlp")));
        QTRY_VERIFY_WITH_TIMEOUT(window->facts_shown(), 30000);
        QVERIFY(window->yt_dlp_label->text().startsWith(
            "yt-dlp: " + shown(QDir(user_engine()).filePath(tool("yt-dlp"))) + "\nVersion " + NEW_VERSION));

        press(window->previous_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(), QString("The application's own yt-dlp is in use again."));
        QCOMPARE(rig->controller.yt_dlp, QDir(app_engine()).filePath(tool("yt-dlp")));

        files.asset_missing = true;
        release_->publish(files);
        press(window->update_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QVERIFY2(window->status_text().startsWith("Downloading yt-dlp failed: the server answered HTTP 404"),
                 qPrintable(window->status_text()));
        QVERIFY(window->status_text().endsWith("The yt-dlp in use is unchanged."));
        QCOMPARE(rig->controller.yt_dlp, QDir(app_engine()).filePath(tool("yt-dlp")));
        QCOMPARE(entries(user_engine()), QStringList{tool("yt-dlp-previous")});
    }

    // deno through the window: the runtime line and the button follow it, every yt-dlp run is told
    // about it, the way back sets it aside and brings it back, and a failure changes nothing.
    void install_deno_and_go_back() {
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        QCOMPARE(window->deno_button->text(), QString("Install deno"));
        QVERIFY(window->deno_note_label->text().contains("not signed"));
        DenoRelease release;
        release.zip = make_zip(
            {{tool("deno"), version_script("deno 2.8.0 (stable, release, x86_64-unknown-linux-gnu)"), {}}});
        release_->publish_deno(release);

        press(window->deno_button);
        QVERIFY(window->busy());
        QVERIFY(!window->update_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(),
                 QString("deno 2.8.0 is installed and in use. It was checked against its "
                         "published SHA-256 checksum; deno's releases are not signed."));
        QCOMPARE(window->progress_bar->value(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(window->facts_shown(), 30000);
        const QString deno = user_deno_path(user_engine());
        QCOMPARE(window->js_label->text(), "JavaScript runtime: deno 2.8.0 at " + shown(deno) +
                                               ". yt-dlp accepts it (it needs 2.3.0 or newer).");
        QCOMPARE(window->deno_button->text(), QString("Update deno"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window->deno_button)->text(QAccessible::Name),
                 QString("Update deno"));
        QCOMPARE(rig->controller.js_runtime->deno(), deno);

        press(window->previous_deno_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(),
                 QString("Your own deno is set aside; yt-dlp uses none from your engine folder."));
        QCOMPARE(rig->controller.js_runtime->deno(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(window->facts_shown(), 30000);
        QCOMPARE(window->deno_button->text(), QString("Install deno"));
        press(window->previous_deno_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(), QString("The previous deno is in use again."));
        QCOMPARE(rig->controller.js_runtime->deno(), deno);

        release.checksum_file = QByteArray(64, 'b') + "  deno.zip\n";
        release_->publish_deno(release);
        press(window->deno_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QVERIFY2(
            window->status_text().startsWith("Checking the SHA-256 checksum failed: the downloaded file's"),
            qPrintable(window->status_text()));
        QVERIFY(window->status_text().endsWith("The deno in use is unchanged."));
        QCOMPARE(entries(user_engine()), QStringList{tool("deno")});
        QCOMPARE(rig->controller.js_runtime->deno(), deno);
    }

    // A failure's long message (a bad checksum names both sums) shows whole, at the window's first
    // size and at its smallest, with every control in view or scrolled into it.
    void a_long_message_shows_whole() {
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DenoRelease release;
        release.zip = make_zip(
            {{"deno", version_script("deno 2.8.0 (stable, release, x86_64-unknown-linux-gnu)"), {}}});
        release.checksum_file = QByteArray(64, 'b') + "  deno.zip\n";
        release_->publish_deno(release);
        press(window->deno_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QVERIFY2(window->status_text().contains(QString(64, 'b') + ". The deno in use is unchanged."),
                 qPrintable(window->status_text()));
        for (const QSize size : {window->size(), window->minimumSize()}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            QCoreApplication::processEvents();
            int checked = 0;
            const QStringList problems = unreachable_controls(window, window->screen()->geometry(), &checked);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            QVERIFY2(checked >= 15, qPrintable(QString::number(checked)));
        }
    }

    // A program that is missing reads "not installed" and names the button that installs it; one
    // that is there but does not answer reads as before.
    void missing_or_broken_programs_data() {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("yt_dlp");
        QTest::addColumn<QString>("ffmpeg");
        QTest::newRow("missing")
            << true << "yt-dlp: not installed. \"Update now\" installs it into your own engine folder."
            << "ffmpeg: not installed. \"Install ffmpeg\" installs it into your own engine "
               "folder.";
        QTest::newRow("there but silent") << false << "yt-dlp: %1\nIt does not run (no answer to --version)."
                                          << "ffmpeg: %2\nIt does not run.";
    }
    void missing_or_broken_programs() {
        QFETCH(bool, missing);
        QFETCH(QString, yt_dlp);
        QFETCH(QString, ffmpeg);
        for (const QString program : {"yt-dlp", "ffmpeg"}) {
            QVERIFY(QFile::remove(QDir(app_engine()).filePath(tool(program))));
            if (!missing)
                write_version_program(app_engine(), program, "", 1);
        }
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        QCOMPARE(window->yt_dlp_label->text(),
                 missing ? yt_dlp : yt_dlp.arg(shown(QDir(app_engine()).filePath(tool("yt-dlp")))));
        QCOMPARE(window->ffmpeg_label->text(),
                 missing ? ffmpeg : ffmpeg.arg(shown(QDir(app_engine()).filePath(tool("ffmpeg")))));
        QCOMPARE(window->ffmpeg_button->text(), QString("Install ffmpeg"));
    }

    // ffmpeg through the window where the application has none (a Windows install): the set goes
    // into the per-user folder and the controller takes all three; the way back returns to the
    // application's (none), and a refused release changes nothing and says so whole.
    void install_ffmpeg_and_go_back() {
        for (const QString& program : ffmpeg_programs())
            QVERIFY(QFile::remove(QDir(app_engine()).filePath(tool(program))));
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        QVERIFY(window->ffmpeg_label->text().startsWith("ffmpeg: not installed."));
        QVERIFY(window->ffmpeg_note_label->text().contains("ffmpeg-LICENSE.txt"));
        QVERIFY(window->ffmpeg_note_label->text().contains("not signed"));
        FfmpegRelease release;
        release.archive = ffmpeg_release_archive();
        release_->publish_ffmpeg(release);

        press(window->ffmpeg_button);
        QVERIFY(window->busy());
        QVERIFY(!window->update_button->isEnabled());
        QVERIFY(!window->previous_ffmpeg_button->isEnabled());
        QVERIFY(window->cancel_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 60000);
        const QString debian = ffmpeg_release_version();
        QCOMPARE(
            window->status_text(),
            QString("ffmpeg %1 is installed and in use (with ffprobe and ffplay). It was checked against the "
                    "release's SHA-256 checksum; yt-dlp's FFmpeg builds are not signed.")
                .arg(debian));
        QCOMPARE(window->progress_bar->value(), 100);
        for (const QString& program : ffmpeg_programs())
            QCOMPARE(engine_tool_path(rig->engine.engine_folders(), program),
                     QDir(user_engine()).filePath(tool(program)));
        QCOMPARE(rig->controller.ffmpeg, QDir(user_engine()).filePath(tool("ffmpeg")));
        QCOMPARE(rig->controller.ffprobe, QDir(user_engine()).filePath(tool("ffprobe")));
        QCOMPARE(rig->controller.ffplay, QDir(user_engine()).filePath(tool("ffplay")));
        QTRY_VERIFY_WITH_TIMEOUT(window->facts_shown(), 30000);
        QCOMPARE(window->ffmpeg_label->text(),
                 QString("ffmpeg: %1\nVersion %2.")
                     .arg(shown(QDir(user_engine()).filePath(tool("ffmpeg"))), debian));
        QCOMPARE(window->ffmpeg_button->text(), QString("Update ffmpeg"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window->ffmpeg_button)->text(QAccessible::Name),
                 QString("Update ffmpeg"));
        const QStringList installed = entries(user_engine());
        QStringList expected{tool("ffmpeg"), "ffmpeg-LICENSE.txt", tool("ffplay"), tool("ffprobe")};
        expected.sort();
        QCOMPARE(installed, expected);

        press(window->previous_ffmpeg_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(), QString("The application's own ffmpeg is in use again."));
        QCOMPARE(rig->controller.ffprobe, QDir(app_engine()).filePath(tool("ffprobe")));
        QTRY_VERIFY_WITH_TIMEOUT(window->facts_shown(), 30000);
        QVERIFY(window->ffmpeg_label->text().startsWith("ffmpeg: not installed."));
        QCOMPARE(window->ffmpeg_button->text(), QString("Install ffmpeg"));
        press(window->previous_ffmpeg_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(window->status_text(), QString("The previous ffmpeg is in use again."));
        QCOMPARE(rig->controller.ffprobe, QDir(user_engine()).filePath(tool("ffprobe")));

        release.checksums = QByteArray(64, 'b') + "  " + platform::ffmpeg_release_asset().toUtf8() + "\n";
        release_->publish_ffmpeg(release);
        press(window->ffmpeg_button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 60000);
        QCOMPARE(
            window->status_text(),
            QString("Checking the SHA-256 checksum failed: the downloaded file's SHA-256 is %1, the release "
                    "lists %2. The ffmpeg in use is unchanged.")
                .arg(QString(QCryptographicHash::hash(release.archive, QCryptographicHash::Sha256).toHex()),
                     QString(64, 'b')));
        QCOMPARE(window->progress_bar->value(), 0);
        QCOMPARE(entries(user_engine()), installed);
        QCOMPARE(rig->controller.ffmpeg, QDir(user_engine()).filePath(tool("ffmpeg")));
    }

    // Closing the window while the download runs cancels it, and so does destroying it (as its
    // owner's end does): no new file is left and the copy in use stays.
    void close_during_the_download_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("the engine window is closed") << false;
        QTest::newRow("the engine window is destroyed") << true;
    }
    void close_during_the_download() {
        QFETCH(bool, destroyed);
        auto rig = make_rig();
        EngineWindow* window = open(*rig);
        QVERIFY(window);
        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION) + QByteArray(300000, '#');
        files.stall_after = 100000;
        release_->publish(files);
        press(window->update_button);
        const std::shared_ptr<UpdateTask> task = window->running_task();
        QVERIFY(task);
        QTRY_VERIFY_WITH_TIMEOUT(task->snapshot().received > 0, 20000);
        QTRY_VERIFY(window->progress_bar->value() > 0);
        QVERIFY(window->cancel_button->isEnabled());
        QPointer<EngineWindow> guard(window);
        if (destroyed)
            delete window;
        else
            window->close();
        QTRY_VERIFY(guard.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(task->snapshot().result.has_value(), 10000);
        QVERIFY(task->snapshot().result->cancelled);
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 10000));
        QCOMPARE(entries(user_engine()), QStringList{});
        QCOMPARE(rig->controller.yt_dlp, QDir(app_engine()).filePath(tool("yt-dlp")));
    }

    // At start-up an old yt-dlp gets one log line; with the user's choice a check for a newer
    // one follows, else the release server is not asked.
    void start_up_notice_data() {
        QTest::addColumn<bool>("check");
        QTest::newRow("no check") << false;
        QTest::newRow("check at start-up") << true;
    }
    void start_up_notice() {
        QFETCH(bool, check);
        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION);
        release_->publish(files);
        // The server's counter runs on across tests and data rows, so only the difference counts:
        // 3 before and 4 after means one request.
        const int list_hits = release_->server.hits("/release/" + CHECKSUMS_NAME);
        // The temporary folder starts empty, so the data folder has to exist before the options
        // are saved. They are saved before the rig is built, like a choice made in an earlier run.
        QDir().mkpath(data_root());
        save_engine_options(data_root(), EngineOptions{check});
        auto rig = make_rig();
        rig->engine.start_engine_check();
        const int age = int(QDate(2023, 3, 4).daysTo(QDate::currentDate()));
        // Debian's yt-dlp predates the JavaScript runtime, and none is in the engine folders.
        const QString notice =
            QString(
                "yt-dlp 2023.03.04 is %1 days old: video sites change often, and YouTube support is "
                "incomplete before 2025.11.12 and without a JavaScript runtime. Tools > \"Update yt-dlp...\" "
                "gets the current one and \"Install deno\" there adds deno.")
                .arg(age);
        // The check runs on workers after start_engine_check() returns. The queue is emptied only
        // when they are done, or a late line would be missed.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        const QStringList lines = rig->logged();
        QCOMPARE(lines.count(notice), 1);
        const QString newer = "A newer yt-dlp is available: Tools > \"Update yt-dlp...\" installs it.";
        QCOMPARE(lines.count(newer), check ? 1 : 0);
        // One fetch of the checksum list stands for one question to the server. With the choice
        // off the difference must be zero, which shows that the server was left alone.
        QCOMPARE(release_->server.hits("/release/" + CHECKSUMS_NAME) - list_hits, check ? 1 : 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEngineWindow)
#include "test_engine_window.moc"
