// The "Set up Vexlo" window over the real main window: a start whose engine folder lacks programs
// opens it listing exactly what is missing (and says so in the status line and the log), a start
// with everything there opens nothing; "Set up now" installs yt-dlp, ffmpeg and deno in turn from
// release folders served on 127.0.0.1 (yt-dlp and deno as /bin/sh stand-ins, ffmpeg as Debian's
// own programs packed like yt-dlp's FFmpeg build; on Windows all of them copies of the Windows
// stand-in) and the window's tools are the new ones; a
// failing install shows its whole message in its own line while the others go on; "Not now"
// changes nothing; the offer after a "Missing required tools" error opens it; Tools > "Set up
// Vexlo..." opens it; closing the main window closes it and cancels its install.
#include "fixtures.h"
#include "library_fixture.h"
#include "release_server.h"
#include "window_checks.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/engine/zip_member.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/engine_window/setup_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

Q_DECLARE_METATYPE(QList<vexlo::SetupTool>)

namespace {

const QString NEW_YT_DLP = QStringLiteral("2026.11.20");
const QString DENO_LINE = QStringLiteral("deno 2.8.0 (stable, release, x86_64-unknown-linux-gnu)");

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A program's file name on this system ("yt-dlp.exe" on Windows).
QString tool(const QString& name) {
    return platform::tool_file_name(name);
}

// A program of a folder by its name.
QString program_in(const QString& folder, const QString& name) {
    return QDir(folder).filePath(tool(name));
}

// Presses a button the way a keyboard user does: focus, then space.
void press(QPushButton* button) {
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
}

} // namespace

class TestSetupWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<VexloApp> app_;

    QString engine() const { return fx_->path("engine"); }
    QString user_engine() const { return fx_->path("local/Vexlo Video downloader/engine"); }
    ScriptedDialogs& dialogs() { return *fx_->dialogs; }

    // The engine folder holds links to these of Debian's programs (on Windows stand-ins, yt-dlp
    // answering as Debian's does); "yt-dlp=<version>" is a stand-in yt-dlp of that version instead.
    void provide(const QStringList& programs) {
        for (const QString& program : programs) {
            if (program.startsWith("yt-dlp=")) {
#ifdef Q_OS_WIN
                write_version_program(engine(), "yt-dlp", program.section('=', 1));
#else
                write_script(engine(), "yt-dlp", "echo '" + program.section('=', 1) + "'");
#endif
                continue;
            }
#ifdef Q_OS_WIN
            if (program == "yt-dlp")
                write_version_program(engine(), program, "2023.03.04");
            else
                place_engine_tools(engine(), {program});
#else
            QVERIFY(QFile::link("/usr/bin/" + program, engine() + "/" + program));
#endif
        }
    }

    // The program's start: the main window over the fixture's folders, shown, with the start-up
    // checks when `check`.
    VexloApp* start(bool check = true) {
        AppOptions options;
        options.app_root = fx_->path("app");
        options.engine_dir = engine();
        options.dialogs = fx_->dialogs;
        options.engine_check_at_start = check;
        app_ = std::make_unique<VexloApp>(options);
        app_->show();
        if (!QTest::qWaitForWindowExposed(app_.get()))
            return nullptr;
        return app_.get();
    }

    // The set-up window once it is open and shows the plan it read.
    SetupWindow* setup_window() {
        if (!QTest::qWaitFor([this] { return app_->setup_window() != nullptr; }, 10000))
            return nullptr;
        auto* window = qobject_cast<SetupWindow*>(app_->setup_window());
        if (!window || !QTest::qWaitFor([window] { return window->plan_shown(); }, 30000))
            return nullptr;
        return window;
    }

    // Publishes good releases of all three.
    void publish_good_releases() {
        ReleaseFiles files;
        files.asset = version_script(NEW_YT_DLP);
        release_->publish(files);
        release_->publish_ffmpeg(FfmpegRelease{ffmpeg_release_archive(), {}, -1, -1});
        DenoRelease deno;
        deno.zip = make_zip({{tool("deno"), version_script(DENO_LINE), {}}});
        release_->publish_deno(deno);
    }

    int release_hits() const {
        int hits = 0;
        for (const QString& path :
             {"/release/" + CHECKSUMS_NAME, "/release/" + release_asset_name(),
              "/ffmpeg/" + FFMPEG_CHECKSUMS_NAME, "/ffmpeg/" + platform::ffmpeg_release_asset(),
              "/deno/" + platform::deno_release_asset() + ".sha256sum",
              "/deno/" + platform::deno_release_asset()})
            hits += release_->server.hits(path);
        return hits;
    }

    QString log() const {
        return app_->ui().log_text->toPlainText();
    }

private slots:
    void initTestCase() {
        prepare_application();
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
        release_->serve_every_install();
    }
    void init() {
        fx_ = std::make_unique<LibraryFixture>(false);
#ifdef Q_OS_WIN
        // The installer ships gpgv.exe beside the programs, where the update takes it from.
        QVERIFY(QFile::copy(test_gpgv(), fx_->path("app/gpgv.exe")));
#endif
    }
    void cleanup() {
        app_.reset();
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        fx_.reset();
    }

    // A start lists exactly what the engine folder lacks: deno too when the yt-dlp to be used needs
    // it (the one the set-up installs does; Debian's 2023.03.04 does not).
    void start_lists_what_is_missing_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QList<SetupTool>>("listed");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a fresh install: nothing")
            << QStringList{} << QStringList{"yt-dlp", "ffmpeg", "ffprobe", "ffplay"}
            << QList<SetupTool>{SetupTool::YtDlp, SetupTool::Ffmpeg, SetupTool::Deno}
            << QString(
                   "Vexlo cannot preview or download yet: %1, %2, %3 and %4 are missing. Tools > \"Set up "
                   "Vexlo...\" installs them.")
                   .arg(tool("yt-dlp"), tool("ffmpeg"), tool("ffprobe"), tool("ffplay"));
        QTest::newRow("no yt-dlp") << QStringList{"ffmpeg", "ffprobe", "ffplay"} << QStringList{"yt-dlp"}
                                   << QList<SetupTool>{SetupTool::YtDlp, SetupTool::Deno}
                                   << "Vexlo cannot preview or download yet: " + tool("yt-dlp") +
                                          " is missing. Tools > \"Set up Vexlo...\" installs it.";
        QTest::newRow("a yt-dlp that needs deno, no ffprobe")
            << QStringList{"yt-dlp=2026.11.20", "ffmpeg", "ffplay"} << QStringList{"ffprobe"}
            << QList<SetupTool>{SetupTool::Ffmpeg, SetupTool::Deno}
            << "Vexlo cannot preview or download yet: " + tool("ffprobe") +
                   " is missing. Tools > \"Set up Vexlo...\" installs it.";
        QTest::newRow("no ffplay") << QStringList{"yt-dlp", "ffmpeg", "ffprobe"} << QStringList{"ffplay"}
                                   << QList<SetupTool>{SetupTool::Ffmpeg}
                                   << "Vexlo cannot preview or download yet: " + tool("ffplay") +
                                          " is missing. Tools > \"Set up Vexlo...\" installs it.";
    }
    void start_lists_what_is_missing() {
        QFETCH(QStringList, present);
        QFETCH(QStringList, missing);
        QFETCH(QList<SetupTool>, listed);
        QFETCH(QString, notice);
        provide(present);
        const int hits = release_hits();
        QVERIFY(start());
        QCOMPARE(app_->vars().status_var->get(), notice);
        QCOMPARE(log().count(notice), 1);

        SetupWindow* window = setup_window();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("Set up Vexlo"));
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), app_.get());
        QVERIFY(window->isVisible());
        QCOMPARE(window->listed_tools(), listed);
        QCOMPARE(window->plan()->missing_programs, missing);
        // Each row says where the tool comes from and how it is checked.
        for (SetupTool tool : listed) {
            const QString origin = window->origin_label(tool)->text();
            QVERIFY2(origin.contains(setup_tool_origin(tool, fx_->path("app"))), qPrintable(origin));
            QCOMPARE(window->result_label(tool)->text(), QString("Not installed yet."));
        }
        const QString ffmpeg_line =
            listed.contains(SetupTool::Ffmpeg) ? window->origin_label(SetupTool::Ffmpeg)->text() : QString();
        if (missing == QStringList{"ffplay"})
            QVERIFY2(ffmpeg_line.startsWith("ffplay is missing; ffmpeg, ffprobe and ffplay come together.\n"),
                     qPrintable(ffmpeg_line));
        if (listed.contains(SetupTool::Ffmpeg)) {
            QVERIFY(ffmpeg_line.contains(release_->ffmpeg_base_url()));
            QVERIFY(ffmpeg_line.contains(FFMPEG_CHECKSUMS_NAME));
        }
        if (listed.contains(SetupTool::YtDlp)) {
            const QString line = window->origin_label(SetupTool::YtDlp)->text();
            QVERIFY2(line.contains(release_->base_url()) && line.contains("SHA-256 list (SHA2-256SUMS)") &&
                         line.contains("signature"),
                     qPrintable(line));
        }
        if (listed.contains(SetupTool::Deno)) {
            const QString line = window->origin_label(SetupTool::Deno)->text();
            const QString why =
                missing.contains("yt-dlp")
                    ? "The yt-dlp it installs needs a JavaScript runtime for YouTube, and it finds "
                      "no deno it accepts (2.3.0 or newer).\n"
                    : "yt-dlp 2026.11.20 needs a JavaScript runtime for YouTube, and it finds no "
                      "deno it accepts (2.3.0 or newer).\n";
            QVERIFY2(line.startsWith(why) && line.contains(platform::deno_release_asset() + ".sha256sum") &&
                         line.contains("not signed"),
                     qPrintable(line));
        }
        // It reads the theme as the other pop-ups do.
        QCOMPARE(window->palette().color(QPalette::Window),
                 QColor(profile_or_fallback(app_->vars().theme_var->get()).value("bg")));
        // Keyboard: "Set up now" has the focus once the plan is there.
        QCOMPARE(window->focusWidget(), window->setup_button);
        QVERIFY(window->setup_button->isEnabled());
        QVERIFY(!window->cancel_button->isEnabled());
        QCOMPARE(release_hits(), hits); // listing asks no server
        QVERIFY(!QFileInfo::exists(user_engine()));
    }

    // With yt-dlp and the three ffmpeg programs there, a start opens nothing new and the status
    // line and the log read as they always did.
    void start_with_everything_opens_nothing() {
        provide(required_engine_programs());
        QVERIFY(start());
        QVERIFY(wait_settled(*app_));
        QCoreApplication::processEvents();
        QVERIFY(!app_->setup_window());
        QCOMPARE(app_->findChildren<SetupWindow*>().size(), 0);
        QCOMPARE(app_->vars().status_var->get(), QString("Ready to download."));
        QVERIFY2(!log().contains("Set up Vexlo"), qPrintable(log()));
        QVERIFY(dialogs().calls.isEmpty());
    }

    // "Set up now" installs each in turn, with one bar and each result in its own line, and the
    // window's tools are the installed ones.
    void set_up_now_installs_everything() {
        publish_good_releases();
        QVERIFY(start());
        SetupWindow* window = setup_window();
        QVERIFY(window);
        press(window->setup_button);
        QVERIFY(window->busy());
        QVERIFY(!window->setup_button->isEnabled());
        QVERIFY(window->cancel_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window->finished(), 120000);

        QCOMPARE(window->result_label(SetupTool::YtDlp)->text(),
                 QString("yt-dlp %1 is installed and in use. The release's signature was verified.")
                     .arg(NEW_YT_DLP));
        const QString ffmpeg = window->result_label(SetupTool::Ffmpeg)->text();
        QVERIFY2(ffmpeg.startsWith("ffmpeg " + ffmpeg_release_version() + " ") &&
                     ffmpeg.contains("is installed and in use (with ffprobe and ffplay)"),
                 qPrintable(ffmpeg));
        QCOMPARE(window->result_label(SetupTool::Deno)->text(),
                 QString("deno 2.8.0 is installed and in use. It was checked against its published SHA-256 "
                         "checksum; deno's releases are not signed."));
        QCOMPARE(window->progress_bar->value(), 100);
        const QString done = "Set-up finished: everything Vexlo needs is in place.";
        QCOMPARE(window->status_text(), done);
        QCOMPARE(app_->vars().status_var->get(), done);
        QVERIFY(log().contains("yt-dlp: " + window->result_label(SetupTool::YtDlp)->text()));
        QVERIFY(log().contains("ffmpeg, ffprobe and ffplay: " + ffmpeg));
        QVERIFY(!window->setup_button->isEnabled());
        QCOMPARE(window->close_button->text(), QString("Close"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window->close_button)->text(QAccessible::Name),
                 QString("Close"));

        // The tools are found: every preview and download runs the installed ones.
        const YtDlpController& tools = app_->controller();
        QCOMPARE(tools.yt_dlp, program_in(user_engine(), "yt-dlp"));
        QCOMPARE(tools.ffmpeg, program_in(user_engine(), "ffmpeg"));
        QCOMPARE(tools.ffprobe, program_in(user_engine(), "ffprobe"));
        QCOMPARE(tools.ffplay, program_in(user_engine(), "ffplay"));
        QCOMPARE(tools.js_runtime->deno(), program_in(user_engine(), "deno"));
        tools.ensure_tools();
        QCOMPARE(program_version_line(tools.yt_dlp, {"--version"}), NEW_YT_DLP);
        QVERIFY(program_version_line(tools.ffprobe, {"-version"})
                    .startsWith("ffprobe version " + ffmpeg_release_version()));
        QCOMPARE(missing_engine_programs({engine(), user_engine()}), QStringList{});

        // The next start finds everything and opens nothing.
        app_.reset();
        QVERIFY(start());
        QVERIFY(wait_settled(*app_));
        QCoreApplication::processEvents();
        QVERIFY(!app_->setup_window());
        QCOMPARE(app_->vars().status_var->get(), QString("Ready to download."));
    }

    // A failing install shows its whole message in its own line; the installs after it go on (each
    // tool stands alone), and the window then says what is still missing and offers to try again.
    void a_failing_step_lets_the_others_go_on() {
        publish_good_releases();
        ReleaseFiles broken;
        broken.asset = version_script(NEW_YT_DLP);
        broken.asset_missing = true;
        release_->publish(broken);
        QVERIFY(start());
        SetupWindow* window = setup_window();
        QVERIFY(window);
        QStringList told;
        connect(window, &SetupWindow::step_finished, this, [&told](const QString& line) { told << line; });
        press(window->setup_button);
        QTRY_VERIFY_WITH_TIMEOUT(window->finished(), 120000);

        ThemedLabel* failed = window->result_label(SetupTool::YtDlp);
        QVERIFY2(failed->text().startsWith("Downloading yt-dlp failed: the server answered HTTP 404"),
                 qPrintable(failed->text()));
        QVERIFY(failed->text().endsWith("The yt-dlp in use is unchanged."));
        // Whole: as the install said it, and not cut in the window.
        QCOMPARE(told.value(0), "yt-dlp: " + failed->text());
        QCOMPARE(failed->shown_text(), failed->text());
        QCOMPARE(QAccessible::queryAccessibleInterface(failed)->text(QAccessible::Description),
                 failed->text());
        QVERIFY(window->result_label(SetupTool::Ffmpeg)->text().contains("is installed and in use"));
        QVERIFY(
            window->result_label(SetupTool::Deno)->text().startsWith("deno 2.8.0 is installed and in use."));
        QCOMPARE(told.size(), 3);
        const QString left = "Set-up finished: yt-dlp is still missing. Press \"Set up now\" to try again.";
        QCOMPARE(window->status_text(), left);
        QCOMPARE(app_->vars().status_var->get(), left);
        QCOMPARE(app_->controller().yt_dlp, program_in(engine(), "yt-dlp"));
        QCOMPARE(app_->controller().ffmpeg, program_in(user_engine(), "ffmpeg"));
        QVERIFY(!entries(user_engine()).contains(tool("yt-dlp")));

        // Trying again lists what is still missing and installs it.
        ReleaseFiles good;
        good.asset = version_script(NEW_YT_DLP);
        release_->publish(good);
        QVERIFY(window->setup_button->isEnabled());
        press(window->setup_button);
        QCOMPARE(window->listed_tools(), QList<SetupTool>{SetupTool::YtDlp});
        QTRY_VERIFY_WITH_TIMEOUT(window->finished(), 60000);
        QCOMPARE(window->status_text(), QString("Set-up finished: everything Vexlo needs is in place."));
        QCOMPARE(app_->controller().yt_dlp, program_in(user_engine(), "yt-dlp"));
    }

    // "Not now" closes the window and changes nothing: no server is asked, no folder made.
    void not_now_changes_nothing() {
        publish_good_releases();
        const int hits = release_hits();
        QVERIFY(start());
        SetupWindow* window = setup_window();
        QVERIFY(window);
        const QString status = app_->vars().status_var->get();
        const QString yt_dlp = app_->controller().yt_dlp;
        QPointer<SetupWindow> guard(window);
        press(window->close_button);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(!app_->setup_window());
        QVERIFY(wait_settled(*app_));
        QCOMPARE(release_hits(), hits);
        QVERIFY(!QFileInfo::exists(user_engine()));
        QCOMPARE(app_->controller().yt_dlp, yt_dlp);
        QCOMPARE(app_->vars().status_var->get(), status);
        QVERIFY(dialogs().calls.isEmpty());
    }

    // After the "Missing required tools" error the box asks; yes opens the window, no does not.
    void the_offer_after_the_missing_tools_error_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void the_offer_after_the_missing_tools_error() {
        QFETCH(bool, answer);
        provide(engine_tool_names(SetupTool::Ffmpeg));
        QVERIFY(start(false)); // no start-up check: only the error offers it
        dialogs().yes_no_answers = {answer};
        app_->vars().url_var->set("http://127.0.0.1:9/watch?v=abc");
        app_->preview_video();
        QVERIFY(wait_settled(*app_));
        QTRY_COMPARE(dialogs().calls.size(), 2);
        QCOMPARE(dialogs().calls[0].kind, QString("error"));
        QCOMPARE(dialogs().calls[0].text, "Missing required tools: " + platform::tool_file_name("yt-dlp"));
        QCOMPARE(dialogs().calls[1].kind, QString("yes_no"));
        QCOMPARE(dialogs().calls[1].text, QString("Set up the missing tools now?"));
        QCOMPARE(dialogs().calls[1].title, APP_NAME);
        QCOMPARE(dialogs().calls[1].parent, app_.get());
        if (!answer) {
            QCoreApplication::processEvents();
            QVERIFY(!app_->setup_window());
            return;
        }
        SetupWindow* window = setup_window();
        QVERIFY(window);
        QCOMPARE(window->listed_tools(), (QList<SetupTool>{SetupTool::YtDlp, SetupTool::Deno}));
        // While it is open, another such error brings it to the front without asking again.
        app_->preview_video();
        QVERIFY(wait_settled(*app_));
        QTRY_COMPARE(dialogs().texts("error").size(), 2);
        QCOMPARE(dialogs().texts("yes_no").size(), 1);
        QCOMPARE(app_->setup_window(), window);
    }

    // Tools > "Set up Vexlo..." opens it, by keyboard and through the accessibility interface;
    // with nothing missing it says so and has nothing to start. Esc closes it.
    void tools_menu_opens_it() {
        provide(required_engine_programs());
        QVERIFY(start());
        QVERIFY(trigger_menu_entry(app_.get(), "Set up Vexlo...", "Tools"));
        SetupWindow* window = setup_window();
        QVERIFY(window);
        QVERIFY(window->plan()->empty());
        QCOMPARE(window->listed_tools(), QList<SetupTool>{});
        QVERIFY(window->intro_label->text().startsWith("Everything Vexlo needs is in place"));
        QVERIFY(!window->setup_button->isEnabled());
        struct Control {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        const QList<Control> controls{
            {window->setup_button, QAccessible::Button, "Set up now"},
            {window->cancel_button, QAccessible::Button, "Cancel set-up"},
            {window->close_button, QAccessible::Button, "Not now"},
            {window->progress_bar, QAccessible::ProgressBar, "Set-up progress"},
            {window->status_label, QAccessible::StaticText, "Set-up status"},
            {window->intro_label, QAccessible::StaticText, "What is missing"},
        };
        for (const Control& control : controls) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control.widget);
            QVERIFY(face);
            QCOMPARE(face->role(), control.role);
            QCOMPARE(face->text(QAccessible::Name), control.name);
        }
        for (QWidget* focusable :
             {static_cast<QWidget*>(window->setup_button), static_cast<QWidget*>(window->cancel_button),
              static_cast<QWidget*>(window->close_button)})
            QVERIFY(focusable->focusPolicy() & Qt::TabFocus);
        QCOMPARE(window->focusWidget(), window->close_button);
        QVERIFY(check_readable(window, "set-up window") > 0);
        // Opened again, the open window comes to the front as it is.
        QVERIFY(trigger_menu_entry(app_.get(), "Set up Vexlo...", "Tools"));
        QCOMPARE(app_->setup_window(), window);
        QCOMPARE(app_->findChildren<SetupWindow*>().size(), 1);
        QPointer<SetupWindow> guard(window);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
    }

    // "Cancel set-up" stops the install under way (nothing of it is left) and starts no other;
    // the window says what is still missing and offers to try again.
    void cancel_stops_the_setup() {
        ReleaseFiles stalling;
        stalling.asset = version_script(NEW_YT_DLP) + QByteArray(300000, '#');
        stalling.stall_after = 100000;
        release_->publish(stalling);
        const int ffmpeg_hits = release_->server.hits("/ffmpeg/" + FFMPEG_CHECKSUMS_NAME);
        QVERIFY(start());
        SetupWindow* window = setup_window();
        QVERIFY(window);
        press(window->setup_button);
        QTRY_VERIFY_WITH_TIMEOUT(window->progress_bar->value() > 0, 20000);
        QVERIFY(window->cancel_button->isEnabled());
        press(window->cancel_button);
        QTRY_VERIFY_WITH_TIMEOUT(window->finished(), 30000);
        QCOMPARE(window->result_label(SetupTool::YtDlp)->text(),
                 QString("Update cancelled. The yt-dlp in use is unchanged."));
        for (SetupTool later : {SetupTool::Ffmpeg, SetupTool::Deno})
            QCOMPARE(window->result_label(later)->text(),
                     QString("Not installed: the set-up was cancelled."));
        QCOMPARE(window->status_text(),
                 QString("Set-up cancelled: yt-dlp; ffmpeg, ffprobe and ffplay; deno are "
                         "still missing. Press \"Set up now\" to try again."));
        QCOMPARE(release_->server.hits("/ffmpeg/" + FFMPEG_CHECKSUMS_NAME), ffmpeg_hits);
        QCOMPARE(entries(user_engine()), QStringList{});
        QVERIFY(window->setup_button->isEnabled());
        QCOMPARE(window->focusWidget(), window->setup_button);
    }

    // One install into the per-user engine folder at a time: while the engine window updates,
    // "Set up now" says why it waits, and while the set-up runs the engine window's update does.
    void one_install_at_a_time() {
        ReleaseFiles stalling;
        stalling.asset = version_script(NEW_YT_DLP) + QByteArray(300000, '#');
        stalling.stall_after = 100000;
        release_->publish(stalling);
        provide(engine_tool_names(SetupTool::Ffmpeg));
        QVERIFY(start());
        SetupWindow* setup = setup_window();
        QVERIFY(setup);
        QVERIFY(trigger_menu_entry(app_.get(), "Update yt-dlp...", "Tools"));
        auto* engine = app_->findChild<EngineWindow*>("engine_window");
        QVERIFY(engine);
        engine->update_now();
        QVERIFY(engine->busy());
        press(setup->setup_button);
        QVERIFY(!setup->busy());
        QCOMPARE(setup->status_text(),
                 QString("The yt-dlp engine window is installing into your engine folder; "
                         "press \"Set up now\" again when it has ended."));
        engine->cancel_update();
        QTRY_VERIFY_WITH_TIMEOUT(!engine->busy(), 20000);

        press(setup->setup_button);
        QVERIFY(setup->busy());
        engine->update_now();
        QVERIFY(!engine->busy());
        QCOMPARE(
            engine->status_text(),
            QString("\"Set up Vexlo\" is installing into your engine folder; try again when it has ended."));
        // A check changes nothing in the folder: it may run beside the set-up.
        engine->check_for_updates();
        QVERIFY(engine->busy());
    }

    // The main window's close closes the set-up window with the other pop-ups and cancels the
    // install that runs: nothing of it is left in the engine folder.
    void closing_the_main_window_cancels_the_setup() {
        ReleaseFiles stalling;
        stalling.asset = version_script(NEW_YT_DLP) + QByteArray(300000, '#');
        stalling.stall_after = 100000;
        release_->publish(stalling);
        QVERIFY(start());
        SetupWindow* window = setup_window();
        QVERIFY(window);
        QTRY_VERIFY(window->setup_button->isEnabled());
        press(window->setup_button);
        QTRY_VERIFY_WITH_TIMEOUT(window->progress_bar->value() > 0, 20000);
        QPointer<SetupWindow> guard(window);
        app_->close();
        QVERIFY(guard.isNull());
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        QCOMPARE(entries(user_engine()), QStringList{});
    }
};

QTEST_MAIN(TestSetupWindow)
#include "test_setup_window.moc"
