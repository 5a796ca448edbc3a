// The small commands around the URL box and the saved choices, run through the window's own
// buttons and menu entries. yt-dlp is a stand-in here that records its calls, since the links
// the clipboard assist accepts are YouTube links and no test may reach the network.

#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/event_pump.h"
#include "vexlo/ui/main_window/thumbnails.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "window_checks.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Two different YouTube links, so a test can put one in the box and the other on the clipboard and
// tell from the box, or from the recorded calls, which of them was used.
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=abc123");
const QString OTHER = QStringLiteral("https://youtu.be/other99");

} // namespace

// Drives a real window and checks it from outside: the bound values in vars(), the widgets, the
// dialogs it asked for, the paths it handed to the desktop and the files it left on disk. init()
// gives each test function, and each data row, a new folder, so saved choices do not carry over
// from one to the next.
class TestWindowCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window: a test puts its answers in here before it triggers a command and
    // reads the recorded calls afterwards. init() replaces it, so indexes such as calls[0] count
    // from the start of the current test.
    std::shared_ptr<ScriptedDialogs> dialogs_;
    // Filled by the recorder that init() installs, one entry per hand-off, in order. Its size
    // therefore tells whether a command opened something once, twice or not at all.
    QList<platform::HandoffRequest> handoffs_;
    // PATH as it was before the first test. init() builds its own PATH from this value, not from
    // the current one, so the list does not grow from test to test.
    QByteArray saved_path_;

    QString app_root() const { return dir_->filePath("app"); }
    QString engine() const { return dir_->filePath("engine"); }
    QString bin() const { return dir_->filePath("bin"); }
    // Lies below the folder that init() puts in LOCALAPPDATA. init() does not create the file, so
    // a test can take its absence as proof that a command saved nothing.
    QString settings_file() const { return dir_->filePath("local/Vexlo Video downloader/settings.json"); }
    // Reads the raw JSON from disk, past the program's own loader, so the key names and the stored
    // text are checked as well. Text that is not a JSON object gives an empty object, and
    // comparisons with an expected value then fail without a crash.
    QJsonObject saved_settings() const { return QJsonDocument::fromJson(read_all(settings_file())).object(); }
    // Links the yt-dlp stand-in was asked about, one per call.
    QStringList probed() const {
        // The script writes one line per call, so the text ends with a newline; trimming drops it,
        // or split() would add an empty last link. "a\nb\n" gives {a, b}. Splitting an empty text
        // would give a list of one empty string, hence the separate case for no calls.
        const QString text = QString::fromUtf8(read_all(dir_->filePath("probed")));
        return text.isEmpty() ? QStringList() : text.trimmed().split('\n');
    }

    // The links probed so far, sorted: two probes run on threads of their own, so which one
    // records first is not fixed.
    QStringList probed_in_any_order() const {
        QStringList links = probed();
        links.sort();
        return links;
    }

    // Builds the window without showing it. Tests that need focus, key presses or visibility call
    // show() and wait; button clicks and menu triggers made from code work on the hidden window
    // too.
    std::unique_ptr<VexloApp> make_app() { return make_window(app_root(), dialogs_, engine()); }

    // Loads through a new AppStorage, so the result comes from the file on disk and not from the
    // settings the open window holds in memory.
    AppSettings saved() { return AppStorage("Vexlo Video downloader", app_root()).load_settings("unused"); }
    static QString marked_theme(VexloApp& app) {
        // No action is checked when the active profile is not among the offered ones.
        // checkedAction() is then null and the empty string reports that nothing is marked.
        QAction* checked = app.ui().theme_actions->checkedAction();
        return checked ? checked->data().toString() : QString();
    }

    QString options_file() const { return dir_->filePath("local/Vexlo Video downloader/options.json"); }
    // The marked entries of Tools > "Cookies from browser".
    static QStringList marked_cookies(VexloApp& app) {
        QStringList out;
        QAction* cascade = menu_entry(&app, "Cookies from browser", "Tools");
        // A missing menu entry gives an empty list here, so a renamed menu shows up as a failed
        // comparison in the test and not as a null pointer.
        for (QAction* action : cascade ? cascade->menu()->actions() : QList<QAction*>{})
            if (action->isChecked())
                out << action->text();
        return out;
    }

    // Call this before make_app(): the window takes its saved choices from the file at start-up.
    // The folder has to be made first because init() creates only the app and bin folders, not the
    // data folder.
    void save_settings_file(const QByteArray& json) {
        QDir().mkpath(QFileInfo(settings_file()).path());
        write_all(settings_file(), json);
    }

private slots:
    void initTestCase() {
        // Runs once, before the first init() changes PATH, so this is the value the test program
        // was started with.
        saved_path_ = qgetenv("PATH");
        // The offscreen platform keeps a clipboard of its own; the tests depend on it.
        QGuiApplication::clipboard()->setText("probe");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("probe"));
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(app_root());
        QDir().mkpath(bin());
        // Has to be set before a window or an AppStorage is made, as settings_file() and
        // options_file() expect the data folder below this one.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        link_engine_tools(engine(), engine_tool_names(SetupTool::Ffmpeg));
        // Appends the link (its last argument) and refuses it.
        write_script(engine(), "yt-dlp",
                     "for last; do :; done\nprintf '%s\\n' \"$last\" >> '" + dir_->filePath("probed") +
                         "'\necho 'ERROR: stand-in refuses' >&2\nexit 1\n");
        // Stand-ins for the desktop opener and a terminal; the recorder keeps them from running.
        write_script(bin(), "xdg-open", "exit 0\n");
        write_script(bin(), "xterm", "exit 0\n");
        // The bin folder goes first so that its xdg-open and xterm are found before installed
        // ones. The rest of PATH stays, because the scripts still need the system's own commands,
        // such as sleep.
        qputenv("PATH", bin().toUtf8() + ":" + saved_path_);
        // A terminal named in the environment of the person running the tests must not influence
        // which one the console command picks.
        qunsetenv("TERMINAL");
        handoffs_.clear();
        // The recorder is set for the whole process and captures this object, so cleanup() has to
        // take it out again. The list is emptied just before, or the counts would include the
        // previous test's hand-offs.
        platform::set_handoff_recorder([this](const platform::HandoffRequest& r) { handoffs_ << r; });
        dialogs_ = std::make_shared<ScriptedDialogs>();
        // The clipboard belongs to the whole process. Without this, a link copied by one test
        // could be pasted by the assist in the next.
        set_clipboard(QString());
    }

    // Qt Test runs this after a failed test as well, so a test that stops early while PATH is
    // replaced, as failed_handoff_shows_an_error_box does, leaves the following ones undisturbed.
    void cleanup() {
        platform::set_handoff_recorder({});
        qputenv("PATH", saved_path_);
    }

    // A click into the box without the focus runs the assist twice (focus gain, then release):
    // the first pastes and previews, the second finds the link in place. Tab runs it once; focus
    // moved into the box by the program runs nothing.
    void url_box_focus_runs_the_assist_for_the_user_only() {
        set_clipboard(LINK);
        // The link is already on the clipboard when the window is built and shown, so the empty
        // box checked next proves that neither step pastes on its own.
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        QCOMPARE(app->vars().url_var->get(), QString()); // showing the window pasted nothing
        QCOMPARE(app->vars().clipboard_var->get(),
                 QString("Click the URL box to auto-paste a copied YouTube link."));

        // Takes the focus away from the URL box first, so that the click below really brings a
        // focus gain and not just a release inside a box that already had it.
        app->ui().destination_entry->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(app->ui().url_entry, Qt::LeftButton, {}, app->ui().url_entry->rect().center());
        QVERIFY(app->ui().url_entry->hasFocus());
        QCOMPARE(app->vars().url_var->get(), LINK);
        QCOMPARE(app->vars().clipboard_var->get(), QString("Copied YouTube link is already in the URL box."));
        QCOMPARE(app->vars().status_var->get(), QString("Fetching video details..."));
        // The probe runs in the background, hence the wait. The list must hold LINK once: a second
        // preview, started by the release of the same click, would also leave an extra line that
        // breaks the comparison at the end of this test.
        QTRY_COMPARE_WITH_TIMEOUT(probed(), QStringList{LINK}, 20000);

        // Moved by the program: nothing pasted.
        set_clipboard(OTHER);
        app->ui().destination_entry->setFocus(Qt::OtherFocusReason);
        app->ui().url_entry->setFocus(Qt::OtherFocusReason);
        QVERIFY(app->ui().url_entry->hasFocus());
        app->ui().destination_entry->setFocus(Qt::OtherFocusReason);
        // setFocus() without an argument passes Qt::OtherFocusReason too, so this checks the other
        // way in which program code commonly moves the focus. OTHER is on the clipboard all the
        // while, so a paste would show in the box.
        app->ui().url_entry->setFocus();
        QCOMPARE(app->vars().url_var->get(), LINK);

        // The window activated again while the box holds the focus.
        set_clipboard(LINK);
        // A second top-level window takes the activation away. When the main window gets it back,
        // Qt returns the focus to the URL box as a window activation, which is neither a click nor
        // a Tab.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        QTRY_VERIFY(app->ui().url_entry->hasFocus());
        QCOMPARE(app->vars().clipboard_var->get(), QString("Copied YouTube link is already in the URL box."));
        other.close();
        // Copied only after the main window is active again, so the Tab below is the first focus
        // move that finds OTHER on the clipboard.
        set_clipboard(OTHER);

        // Tab from the control before the box.
        QWidget* before = app->ui().url_entry->previousInFocusChain();
        // The focus chain also holds widgets that Tab skips, such as labels and hidden or disabled
        // controls. Walking back past them finds the control from which one Tab lands in the URL
        // box.
        while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled())
            before = before->previousInFocusChain();
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(app->ui().url_entry->hasFocus());
        QCOMPARE(app->vars().url_var->get(), OTHER);
        QCOMPARE(app->vars().clipboard_var->get(), QString("Copied YouTube link was added to the URL box."));
        QTRY_COMPARE_WITH_TIMEOUT(probed_in_any_order(), (QStringList{LINK, OTHER}), 20000);
    }

    // "Redownload" of a library entry: its link goes into the box and is saved as the last one
    // used, a YouTube link is previewed at once, and the focus moves into the box without pasting
    // the YouTube link waiting on the clipboard. An entry without a link changes nothing.
    void redownload_loads_the_saved_link() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // Some text that no record below carries, so the check after the first record can tell an
        // untouched box from one that was cleared.
        app->vars().url_var->set("typed");

        // The second argument is the saved link. With it empty the command has nothing to load, so
        // it explains that in a box, with the window as the parent, and leaves the typed text.
        app->redownload_record(DownloadRecord("None", "", "", "2026-12-16 08:00:00"));
        QCOMPARE(dialogs_->texts("information"),
                 QStringList{"This library item does not have a saved YouTube URL for redownload."});
        QCOMPARE(dialogs_->calls[0].parent, app.get());
        QCOMPARE(app->vars().url_var->get(), QString("typed"));

        // Not a YouTube link: loaded and saved, no preview.
        const QString plain = "https://example.com/v.mp4";
        set_clipboard("https://youtu.be/clipboard1");
        // Puts the focus elsewhere first; otherwise the later check that the URL box has it could
        // pass without the command having moved it.
        app->ui().destination_entry->setFocus();
        app->redownload_record(DownloadRecord("Plain", plain, "", "2026-12-16 10:00:00"));
        QCOMPARE(app->vars().url_var->get(), plain);
        QCOMPARE(app->settings().last_used_url, plain);
        QCOMPARE(saved_settings().value("last_used_url").toString(), plain);
        QCOMPARE(app->vars().clipboard_var->get(),
                 QString("A saved library URL was loaded into the downloader box."));
        QCOMPARE(app->vars().status_var->get(), QString("Loaded the saved URL from the library."));
        // Asks the window for its focus widget instead of calling hasFocus(), because this test
        // waits only until the window is exposed. focusWidget() gives the right child even while
        // the window is not the active one.
        QTRY_COMPARE(app->focusWidget(), static_cast<QWidget*>(app->ui().url_entry));
        QVERIFY(wait_settled(*app)); // a preview, had one started, has asked by now
        // Checked again after the focus has arrived and the work has settled: a paste set off by
        // that focus move would have replaced the link with the one from the clipboard by now.
        QCOMPARE(app->vars().url_var->get(), plain);
        QVERIFY(probed().isEmpty());

        // A YouTube link: its preview starts at once.
        app->redownload_record(DownloadRecord("Tube", LINK, "", "2026-12-16 09:00:00"));
        QCOMPARE(app->vars().url_var->get(), LINK);
        // Read straight after the call, before the background probe can deliver its result, so
        // this is the text set when the preview starts.
        QCOMPARE(app->vars().preview_title_var->get(), QString("Checking video details..."));
        QTRY_COMPARE_WITH_TIMEOUT(probed(), QStringList{LINK}, 20000);
        QTRY_COMPARE(dialogs_->texts("error").size(), 1); // the stand-in's failure arrives
    }

    void paste_button_and_menu_run_the_assist_with_preview() {
        auto app = make_app();
        set_clipboard(LINK);
        app->findChild<QPushButton*>("paste_button")->click();
        QCOMPARE(app->vars().url_var->get(), LINK);
        QCOMPARE(app->vars().status_var->get(), QString("Fetching video details..."));
        // The box still holds LINK at this point, so the menu entry also shows that the assist
        // replaces an older link and does not fill empty boxes only.
        set_clipboard(OTHER);
        QVERIFY(trigger_menu_entry(app.get(), "Paste copied URL"));
        QCOMPARE(app->vars().url_var->get(), OTHER);
        // Both previews were started without waiting for the first to end. Each must have reached
        // yt-dlp once, so starting the second does not stop the first from asking.
        QTRY_COMPARE_WITH_TIMEOUT(probed_in_any_order(), (QStringList{LINK, OTHER}), 20000);
    }

    // The Edit menu's box commands reach the box (their cases: test_url_commands).
    // The Preview button, Enter in the URL box and Tools > "Preview current URL" each preview the
    // box's link (the stand-in records it and refuses); the box keeps what was typed.
    void each_way_to_ask_for_a_preview_runs_it_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("Preview button") << "button";
        QTest::newRow("Enter in the URL box") << "enter";
        QTest::newRow("Tools menu") << "menu";
    }
    void each_way_to_ask_for_a_preview_runs_it() {
        QFETCH(QString, trigger);
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // The spaces show where the link is trimmed: the saved value and the link given to yt-dlp
        // come without them, while the box and url_var keep them.
        const QString typed = "  " + LINK + "  ";
        app->ui().url_entry->clear();
        // Typed as key presses, so the text reaches url_var through the edit box as a user's input
        // does. The last check compares both.
        QTest::keyClicks(app->ui().url_entry, typed);
        if (trigger == "button")
            QTest::mouseClick(app->findChild<QPushButton*>("preview_button"), Qt::LeftButton);
        else if (trigger == "enter")
            QTest::keyClick(app->ui().url_entry, Qt::Key_Return);
        else
            QVERIFY(trigger_menu_entry(app.get(), "Preview current URL"));
        QCOMPARE(app->vars().status_var->get(), QString("Fetching video details..."));
        QCOMPARE(saved_settings().value("last_used_url").toString(), LINK);
        QVERIFY(wait_settled(*app));
        // Read once the work has settled, so it also catches a trigger that starts the preview
        // twice, which would leave two lines.
        QCOMPARE(probed(), QStringList{LINK});
        QCOMPARE(app->ui().url_entry->text(), typed);
        QCOMPARE(app->vars().url_var->get(), typed);
    }

    void edit_menu_runs_the_box_commands() {
        auto app = make_app();
        set_clipboard("before");
        QVERIFY(trigger_menu_entry(app.get(), "Copy current URL"));
        QCOMPARE(dialogs_->texts("information"),
                 QStringList{"There is no URL in the downloader box to copy right now."});
        QCOMPARE(dialogs_->calls[0].parent, app.get());
        // Set through the bound value and not typed. The copy that follows reads it, and the clear
        // further down must reach the edit box itself, which is why that check looks at the
        // widget.
        app->vars().url_var->set(LINK);
        QVERIFY(trigger_menu_entry(app.get(), "Copy current URL"));
        QCOMPARE(QGuiApplication::clipboard()->text(), LINK);
        QVERIFY(trigger_menu_entry(app.get(), "Clear URL box"));
        QCOMPARE(app->ui().url_entry->text(), QString());
        QCOMPARE(app->vars().status_var->get(), QString("Cleared the URL box."));
    }

    // An options file that cannot be read starts with no cookies and is kept aside, as the settings
    // file would be, when the next choice replaces it.
    void unreadable_options_file_is_kept_aside() {
        // The stored text lacks its closing brace, so it is not valid JSON although the browser
        // name in it is readable. The start must not take "firefox" from it.
        QDir().mkpath(QFileInfo(options_file()).path());
        write_all(options_file(), "{\"cookies_from_browser\": \"firefox\"");
        auto app = make_app();
        QCOMPARE(marked_cookies(*app), QStringList{"None"});
        QVERIFY(app->controller().cookies.is_none());
        // The third argument names the submenu to look in. Picking a browser saves the options,
        // and that save is what moves the unreadable file aside.
        QVERIFY(trigger_menu_entry(app.get(), "Brave", "Cookies from browser"));
        QTRY_VERIFY(
            app->vars().status_var->get().startsWith("An unreadable options file was kept aside as "));
        // Cuts the fixed opening off the status text and uses the rest as a path. Reading the old
        // bytes from there proves that the place told to the user is where the file went.
        const QString kept = app->vars().status_var->get().mid(
            QString("An unreadable options file was kept aside as ").size());
        QCOMPARE(read_all(kept), QByteArray("{\"cookies_from_browser\": \"firefox\""));
        QCOMPARE(QJsonDocument::fromJson(read_all(options_file()))
                     .object()
                     .value("cookies_from_browser")
                     .toString(),
                 QString("brave"));
    }

    // The theme choices, in the list and the View menu (the pulse itself: test_theme_animator; its
    // colours on screen: test_main_window_layout).
    void choosing_in_the_list_marks_the_menu_and_the_other_way_round() {
        auto app = make_app();
        QCOMPARE(marked_theme(*app), QString("youtube"));
        // Emitting activated stands for a pick by the user, as setCurrentIndex() does not send
        // that signal. The emission does not move the list by itself, so the checks look at what
        // the window made of it.
        app->ui().theme_combo->activated(app->ui().theme_combo->findText("anime"));
        QCOMPARE(app->vars().theme_var->get(), QString("anime"));
        QCOMPARE(marked_theme(*app), QString("anime"));
        QCOMPARE(saved().theme_profile, QString("anime"));
        QVERIFY(app->vars().footer_var->get().contains("Theme: anime"));
        QCOMPARE(Theme::instance().profile(), *find_profile("anime"));

        // Addresses the theme by its place in the action group, so the order of the View menu
        // matters here: index 2 is Gamer, and index 3 is Other in the next test.
        app->ui().theme_actions->actions().at(2)->trigger(); // Gamer
        QCOMPARE(app->vars().theme_var->get(), QString("gamer"));
        QCOMPARE(app->ui().theme_combo->currentText(), QString("gamer"));
        QCOMPARE(marked_theme(*app), QString("gamer"));
        QCOMPARE(saved().theme_profile, QString("gamer"));
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download.")); // the save is a silent one
    }

    void picking_the_active_profile_again_saves_and_restarts_the_wave() {
        auto app = make_app();
        app->set_theme_profile("other");
        for (int i = 0; i < 5; ++i)
            app->_animate_theme();
        // Choosing a profile leaves the phase at 0.18, as the checks below show. After five more
        // steps it has to be beyond 0.18 * 5 = 0.9, so a wave that simply ran on cannot be
        // mistaken for one that was restarted.
        QVERIFY(app->findChild<ThemeAnimator*>()->phase() > 0.18 * 5);
        // A changed folder that nothing has saved yet. When it turns up in the file, picking the
        // marked theme must have caused the save.
        app->vars().destination_var->set("/srv/new-place");
        // Triggering an entry that is already checked in an exclusive group emits triggered but
        // not toggled, since its state stays the same. The theme command therefore has to react to
        // the pick and not to a change of mark.
        app->ui().theme_actions->actions().at(3)->trigger(); // Other, already marked
        QCOMPARE(marked_theme(*app), QString("other"));
        QCOMPARE(app->findChild<ThemeAnimator*>()->phase(), 0.18);
        QCOMPARE(saved().download_path, QString("/srv/new-place"));
        app->vars().destination_var->set("/srv/third");
        // The same for the list: picking the current item again sends activated but no
        // currentIndexChanged. A second new folder tells this save from the one made by the menu.
        app->ui().theme_combo->activated(app->ui().theme_combo->findText("other"));
        QCOMPARE(app->findChild<ThemeAnimator*>()->phase(), 0.18);
        QCOMPARE(saved().download_path, QString("/srv/third"));
    }

    void an_unknown_saved_profile_paints_youtube_and_stays_as_it_is() {
        save_settings_file("{\"theme_profile\": \"neon\"}");
        auto app = make_app();
        QCOMPARE(app->vars().theme_var->get(), QString("neon"));
        QCOMPARE(app->_theme(), *find_profile("youtube"));
        QCOMPARE(Theme::instance().profile(), *find_profile("youtube"));
        QCOMPARE(marked_theme(*app), QString());
        // An unknown name has no row to select, so the list stands at -1 and shows the name as its
        // placeholder. The user still sees "neon" although the YouTube colours are painted.
        QCOMPARE(app->ui().theme_combo->currentIndex(), -1);
        QCOMPARE(app->ui().theme_combo->placeholderText(), QString("neon"));
        QVERIFY(app->vars().footer_var->get().contains("Theme: neon"));
        // Saving without having touched the theme must write "neon" back, not the profile used for
        // painting; otherwise a plain save would lose the user's stored value.
        app->save_defaults(false);
        QCOMPARE(saved().theme_profile, QString("neon"));
        app->set_theme_profile("normal");
        QCOMPARE(marked_theme(*app), QString("normal"));
        QCOMPARE(app->ui().theme_combo->currentText(), QString("normal"));
    }

    // Start-up reads the saved choices and the history and arms the event pump.
    void start_up_reads_saved_choices_and_arms_the_poll() {
        save_settings_file("{\"theme_profile\": \"gamer\", \"last_used_url\": \"https://youtu.be/a\", "
                           "\"speed_label\": \"9 Mbps\"}");
        write_all(dir_->filePath("local/Vexlo Video downloader/history.json"),
                  "[{\"title\": \"A\"}, {\"title\": \"B\"}]");
        // No engine folder is passed here, unlike in make_app(), so that the window falls back to
        // vendor/bin below the app folder, which is checked further down.
        auto app = make_window(app_root(), dialogs_);
        QCOMPARE(app->windowTitle(), QString("Vexlo Video downloader " VEXLO_VERSION));
        QCOMPARE(app->minimumSize(), QSize(1320, 840));
        QCOMPARE(app->vars().theme_var->get(), QString("gamer"));
        QCOMPARE(app->vars().url_var->get(), QString("https://youtu.be/a"));
        QCOMPARE(app->vars().speed_var->get(), QString("2 Mbps")); // a label not offered falls back
        // The settings written above hold no download folder, and a missing one becomes the app
        // folder.
        QCOMPARE(app->vars().destination_var->get(), QDir::toNativeSeparators(app_root()));
        QCOMPARE(app->library().entries().size(), 2);
        QCOMPARE(app->engine_dir(), QDir(app_root()).filePath("vendor/bin"));
        QVERIFY(app->findChild<EventPump*>()->scheduled());
    }

    // A handler of the pump that fails is told on the status line and in a box, and the pump goes on.
    void a_failing_handler_is_told_and_the_pump_goes_on() {
        auto app = make_app();
        bool thrown = false;
        dialogs_->on_call = [&](const ScriptedDialogs::Call& call) {
            // The thrown flag lets the callback fail only the first time. The failure is reported
            // through the same dialogs, and those later calls have to go through to be recorded.
            if (call.text == "boom" && !thrown) {
                thrown = true;
                throw std::runtime_error("the box could not open");
            }
        };
        app->queue()->post(EngineEvent::error("boom", ErrorSource::Download));
        app->queue()->post(EngineEvent::log("after the failure"));
        // One call handles both queued events. The log line posted after the error shows that the
        // exception ended the handling of its own event and not the whole round.
        app->poll_events();
        QVERIFY(app->vars().status_var->get().contains("the box could not open"));
        QVERIFY(dialogs_->texts("error").last().contains("the box could not open"));
        QVERIFY(app->ui().log_text->toPlainText().endsWith("boom\nafter the failure\n"));
        QVERIFY(app->findChild<EventPump*>()->scheduled());
    }

    void close_saves_the_choices() {
        auto app = make_app();
        app->show();
        // None of the three values is in the form that gets stored as it stands: the theme is not
        // an offered one, the link has spaces around it and the folder is blank. Closing keeps the
        // first, trims the second and stores the app folder for the third.
        app->vars().theme_var->set("neon");
        app->vars().url_var->set("  https://youtu.be/z  ");
        app->vars().destination_var->set("   ");
        app->on_close();
        QVERIFY(!app->isVisible());
        // The pump must be off after the close, or a later poll would still deliver events to a
        // window that has finished its work.
        QVERIFY(!app->findChild<EventPump*>()->scheduled());
        const AppSettings kept = saved();
        QCOMPARE(kept.theme_profile, QString("neon"));
        QCOMPARE(kept.last_used_url, QString("https://youtu.be/z"));
        QCOMPARE(kept.download_path, QDir::toNativeSeparators(app_root()));
    }

    // The close takes every pop-up window with it: closed, then gone, before the window's own
    // objects go (the library, the queue and the download options, each opened from its menu).
    void close_takes_the_pop_up_windows() {
        auto app = make_app();
        app->show();
        QVERIFY(trigger_menu_entry(app.get(), "Open download library", "View"));
        QVERIFY(trigger_menu_entry(app.get(), "Download queue", "View"));
        QVERIFY(trigger_menu_entry(app.get(), "Download options...", "Tools"));
        // QPointer becomes null when its widget is deleted. Plain pointers would dangle after the
        // close and could not tell a hidden window from one that is gone.
        const QList<QPointer<QWidget>> windows = {app->library_window(),
                                                  app->findChild<QWidget*>("queue_window"),
                                                  app->findChild<QWidget*>("options_window")};
        for (const QPointer<QWidget>& window : windows) {
            QVERIFY(window);
            QVERIFY(window->isVisible());
        }
        app->on_close();
        QVERIFY(!app->isVisible());
        // The test does not return to the event loop after on_close(), so a deletion merely left
        // pending there would fail this check.
        for (const QPointer<QWidget>& window : windows)
            QVERIFY(window.isNull());
    }

    // The window's Start download, from the Tools menu and the button: with an empty box it asks
    // for a link and saves nothing; with one it saves the box's choices once the job is on its way
    // (the request and the card: test_download_flow).
    void start_download_saves_the_choices() {
        auto app = make_app();
        app->vars().url_var->set("   ");
        QAction* start = menu_entry(app.get(), "Start download", "Tools");
        QVERIFY(start && start->isEnabled());
        // Both ways are tried with the blank box. The two equal texts expected below are one
        // message from the menu entry and one from the button.
        start->trigger();
        emit app->ui().download_button->clicked();
        QCOMPARE(dialogs_->texts("information"), QStringList(2, "Paste a YouTube URL first."));
        QVERIFY(!app->download_in_progress());
        // A refused start must not save: nothing before this point has written the file, so its
        // absence is proof.
        QVERIFY(!QFileInfo::exists(settings_file()));

        const QString link = "http://127.0.0.1:9/watch?v=abc";
        app->vars().url_var->set("  " + link + " ");
        app->vars().destination_var->set("   ");
        app->vars().speed_var->set("10 Mbps");
        start->trigger();
        QVERIFY(app->download_in_progress());
        // Read while the job is still running, so the choices are saved when the download starts
        // and do not depend on how it ends.
        const AppSettings kept = saved();
        QCOMPARE(kept.last_used_url, link);
        QCOMPARE(kept.speed_label, QString("10 Mbps"));
        QCOMPARE(kept.download_path, QDir::toNativeSeparators(app_root()));
        QVERIFY(wait_settled(*app)); // the stand-in refuses the job
    }

    // Edit > "Clear progress log" leaves the pane with its starting line.
    void clearing_the_log() {
        auto app = make_app();
        app->append_log("one");
        app->append_log("two");
        // mid(1) leaves out the starting line, and SkipEmptyParts drops the empty piece after the
        // last newline. What remains are the two appended messages in their order.
        QCOMPARE(app->ui().log_text->toPlainText().split('\n', Qt::SkipEmptyParts).mid(1),
                 (QStringList{"one", "two"}));
        QVERIFY(trigger_menu_entry(app.get(), "Clear progress log", "Edit"));
        QCOMPARE(app->ui().log_text->toPlainText(), QString("Progress messages from yt-dlp appear here.\n"));
        QVERIFY(app->ui().log_text->isReadOnly());
        QCOMPARE(app->vars().status_var->get(), QString("Cleared the progress log."));
    }

    // The dashboard list follows the library: a finished download shows in it beside the open
    // library window (which follows it too: test_download_flow), and closing that window leaves
    // the dashboard following the library.
    void dashboard_follows_the_library_beside_the_library_window() {
        const QString path = dir_->filePath("Shown [shown].mp4");
        write_all(path, "media");
        auto app = make_app();
        const DownloadRequest request{
            "https://youtu.be/shown", dir_->path(), "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
        // track() registers the job and gives its id. The completion event below carries the same
        // id, which ties it to this request without a download having run.
        const quint64 job = app->downloads().track(request, std::make_shared<DownloadHandle>()).id;
        app->open_library_page();
        QVERIFY(app->library_window());
        app->queue()->post(EngineEvent::complete(path, MediaInfo{}).from_job(job));
        app->poll_events();
        QCOMPARE(app->ui().history_list->model()->rowCount(), 1);

        app->library_window()->close();
        // close() returns before the library window is gone, so wait until its pointer is null.
        // The removal that follows then shows the dashboard following the library alone, without
        // that window's help.
        QVERIFY(QTest::qWaitFor([&] { return !app->library_window(); }));
        app->library().remove(app->library().id_at(0));
        QCOMPARE(app->ui().history_list->model()->rowCount(), 0);
    }

    void unwritable_settings_tell_the_user_once() {
        auto app = make_app();
        // A folder with the name of the settings file makes the write fail even when the tests run
        // as root, which taking away write permission would not.
        QDir().mkpath(app->storage().settings_path); // a folder in the way
        app->vars().theme_var->set("gamer");
        app->save_defaults(true);
        // The second save fails for the same reason, yet the count below must stay at one box, so
        // repeated saves do not bother the user again.
        app->save_defaults(true);
        QCOMPARE(dialogs_->texts("error").size(), 1);
        QVERIFY(dialogs_->texts("error").first().contains("settings.json"));
        QCOMPARE(app->settings().theme_profile, QString("gamer")); // kept in memory
    }

    void closing_during_a_probe_exits_promptly() {
        // Replaces the script from init() with one that gives no answer for 30 seconds, so the
        // probe is still running when the window closes.
        write_script(engine(), "yt-dlp", "sleep 30");
        const ClosingRun run = run_close_during_work(
            dir_->filePath("local"), app_root(), engine(),
            {{"VEXLO_TEST_URL", "https://youtu.be/slow"}, {"VEXLO_TEST_CLOSE_MS", "500"}});
        QVERIFY(run.finished);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exit_code, 0);
        // The limit of 10 seconds is well below the script's 30. Ending in time means that the
        // program did not wait for yt-dlp to finish.
        QVERIFY2(run.elapsed_ms < 10000, qPrintable(QString::number(run.elapsed_ms)));
        QVERIFY(QFileInfo::exists(settings_file()));
    }

    void save_defaults_data() {
        // Qt Test calls a data function before init() has made the folder for its rows, so the
        // rows cannot contain the real path. The test puts it in place of "@".
        QTest::addColumn<QString>("folder"); // "@" stands for the test folder
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty box stores the app folder") << ""
                                                         << "@/app";
        QTest::newRow("spaces trimmed for storing only") << "  @/videos  "
                                                         << "@/videos";
    }
    void save_defaults() {
        QFETCH(QString, folder);
        QFETCH(QString, stored);
        folder.replace("@", dir_->path());
        stored.replace("@", dir_->path());
        // Two settings that this test does not change through the window. Saving must carry them
        // over from the loaded file and not write defaults in their place.
        save_settings_file("{\"custom_image_path\": \"/pics/me.png\", \"background_audio_loop\": false}");
        auto app = make_app();
        app->vars().destination_var->set(folder);
        app->ui().format_combo->activated(app->ui().format_combo->findText("MP3 Audio"));
        app->vars().resolution_var->set("720p");
        app->vars().speed_var->set("Unlimited");
        app->vars().theme_var->set("anime");
        app->vars().url_var->set(" " + LINK + " ");
        app->findChild<QPushButton*>("save_defaults_button")->click();
        const QJsonObject saved = saved_settings();
        QCOMPARE(saved.value("download_path").toString(), stored);
        QCOMPARE(saved.value("preferred_format").toString(), QString("MP3 Audio"));
        QCOMPARE(saved.value("preferred_resolution").toString(), QString("720p"));
        QCOMPARE(saved.value("speed_label").toString(), QString("Unlimited"));
        QCOMPARE(saved.value("theme_profile").toString(), QString("anime"));
        QCOMPARE(saved.value("last_used_url").toString(), LINK);
        QCOMPARE(saved.value("custom_image_path").toString(), QString("/pics/me.png"));
        // toBool(true) returns true for a missing key, so this passes only if the value false was
        // really written.
        QCOMPARE(saved.value("background_audio_loop").toBool(true), false);
        // The box and the footer keep the folder as typed, spaces included. With "  @/videos  "
        // just the stored value is trimmed.
        QCOMPARE(app->ui().destination_entry->text(), folder);
        QCOMPARE(app->vars().footer_var->get(), "Default folder: " + folder + " | Theme: anime | Console: " +
                                                    platform::console_script_name());
        QCOMPARE(app->vars().status_var->get(), QString("Defaults saved."));

        // Emptied so that a message from the next call would show: save_defaults(false) saves
        // without a word in the status line.
        app->vars().status_var->set("");
        app->save_defaults(false);
        QCOMPARE(app->vars().status_var->get(), QString());
    }

    void pick_destination_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer"); // empty: cancelled
        QTest::newRow("empty box starts in the app folder") << ""
                                                            << "@/app"
                                                            << "@/chosen";
        QTest::newRow("typed folder, untrimmed") << " @/typed "
                                                 << " @/typed "
                                                 << "@/chosen";
        QTest::newRow("cancelled") << "@/typed"
                                   << "@/typed"
                                   << "";
    }
    void pick_destination() {
        QFETCH(QString, folder);
        QFETCH(QString, start);
        QFETCH(QString, answer);
        // Fills in the three texts through pointers, so the originals change. An empty answer
        // contains no "@" and stays empty, which means cancelled.
        for (QString* text : {&folder, &start, &answer})
            text->replace("@", dir_->path());
        auto app = make_app();
        app->vars().destination_var->set(folder);
        // Brings the footer in line with the folder just set. The cancelled row compares with this
        // text, so it must be up to date before the button is clicked.
        app->refresh_footer();
        const QString footer = app->vars().footer_var->get();
        app->vars().status_var->set("before");
        dialogs_->path_answers = {answer};
        app->findChild<QPushButton*>("browse_button")->click();
        QCOMPARE(dialogs_->calls.size(), 1);
        QCOMPARE(dialogs_->calls[0].kind, QString("choose_folder"));
        // The chooser opens at the text of the box as it stands, spaces included; only an empty
        // box is replaced by the app folder.
        QCOMPARE(dialogs_->calls[0].text, start);
        const QString now = answer.isEmpty() ? folder : answer;
        QCOMPARE(app->ui().destination_entry->text(), now);
        QCOMPARE(app->vars().footer_var->get(),
                 answer.isEmpty() ? footer
                                  : "Default folder: " + answer +
                                        " | Theme: youtube | Console: " + platform::console_script_name());
        QCOMPARE(app->vars().status_var->get(), QString("before"));
        // Choosing a folder changes the box and the footer but saves nothing. The choice reaches
        // the disk with a later save.
        QVERIFY(!QFileInfo::exists(settings_file()));
    }

    void speed_and_resolution_lists_data() {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<bool>("resolution_enabled");
        QTest::addColumn<QString>("format_stored");
        QTest::newRow("offered speed kept")
            << QByteArray("\"speed_label\": \"10 Mbps\"") << "10 Mbps" << true << "MP4 Video";
        QTest::newRow("unknown speed becomes 2 Mbps")
            << QByteArray("\"speed_label\": \"9 Mbps\"") << "2 Mbps" << true << "MP4 Video";
        // This row has no speed and so gets 4 Mbps, the value for a missing setting. The row above
        // has one that is not offered, "9 Mbps", and gets 2 Mbps. The two fallbacks differ and
        // must not be merged.
        QTest::newRow("MP3 disables resolution")
            << QByteArray("\"preferred_format\": \"MP3 Audio\"") << "4 Mbps" << false << "MP3 Audio";
        QTest::newRow("unknown format kept as it is")
            << QByteArray("\"preferred_format\": \"WebM\"") << "4 Mbps" << true << "WebM";
    }
    void speed_and_resolution_lists() {
        QFETCH(QByteArray, saved);
        QFETCH(QString, speed);
        QFETCH(bool, resolution_enabled);
        QFETCH(QString, format_stored);
        // Each row supplies one key with its value; the braces make it a complete settings file,
        // and the other settings are missing from it.
        save_settings_file("{" + saved + "}");
        auto app = make_app();
        QStringList offered;
        for (int i = 0; i < app->ui().speed_combo->count(); ++i)
            offered << app->ui().speed_combo->itemText(i);
        QCOMPARE(offered, (QStringList{"2 Mbps", "4 Mbps", "10 Mbps", "25 Mbps", "50 Mbps", "Unlimited"}));
        QCOMPARE(app->vars().speed_var->get(), speed);
        QCOMPARE(app->ui().speed_combo->currentText(), speed);
        QCOMPARE(app->ui().resolution_combo->isEnabled(), resolution_enabled);
        app->save_defaults(false);
        QCOMPARE(saved_settings().value("speed_label").toString(), speed);
        // Unlike an unknown speed, an unknown format is not replaced: "WebM" is written back as it
        // was read.
        QCOMPARE(saved_settings().value("preferred_format").toString(), format_stored);

        // Choosing a format keeps the speed and sets the resolution list's state; its value stays.
        const QString resolution = app->vars().resolution_var->get();
        app->ui().format_combo->activated(app->ui().format_combo->findText("MP3 Audio"));
        QVERIFY(!app->ui().resolution_combo->isEnabled());
        QCOMPARE(app->vars().speed_var->get(), speed);
        QCOMPARE(app->ui().speed_combo->currentText(), speed);
        app->ui().format_combo->activated(app->ui().format_combo->findText("MP4 Video"));
        QVERIFY(app->ui().resolution_combo->isEnabled());
        QCOMPARE(app->vars().speed_var->get(), speed);
        QCOMPARE(app->vars().resolution_var->get(), resolution);
    }

    void refresh_dashboard_view_data() {
        QTest::addColumn<QString>("video_id");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("shows_cached");
        QTest::newRow("preview with cached thumbnail") << "abc123" << true << true;
        QTest::newRow("preview without thumbnail") << "abc123" << false << false;
        // Here a thumbnail is stored under the path for the empty id, yet the placeholder is
        // expected. Without a video id the refresh must not show a cached picture, even if a file
        // is there.
        QTest::newRow("no preview") << "" << true << false;
    }
    void refresh_dashboard_view() {
        QFETCH(QString, video_id);
        QFETCH(bool, cached);
        QFETCH(bool, shows_cached);
        auto app = make_app();
        if (cached) {
            const QString file = app->storage().cached_thumbnail_path(video_id);
            QDir().mkpath(QFileInfo(file).path());
            write_all(file, read_all(sample_jpeg()));
        }
        // Starts from the window's current preview data and changes just the id, then hands it
        // over as an event, the way the result of a probe arrives.
        PreviewMetadata preview = app->preview_metadata();
        preview.video_id = video_id;
        app->handle_event(EngineEvent::metadata(preview));
        // Puts up a picture that no row expects, so a refresh that changed nothing would fail the
        // comparison below.
        app->show_preview_placeholder("Loading");
        QVERIFY(trigger_menu_entry(app.get(), "Refresh dashboard"));
        QCOMPARE(app->vars().status_var->get(), QString("Dashboard refreshed from the menu header."));
        QVERIFY(same_pixels(app->images().preview_image, shows_cached
                                                             ? cover_crop(QImage(sample_jpeg()), {320, 180})
                                                             : app->make_placeholder({320, 180}, "Preview")));
    }

    void openers_hand_over_their_path_data() {
        QTest::addColumn<QString>("entry"); // menu entry, or "button:<object name>"
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path"); // "@" stands for the test folder; "data" for the data folder
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("status");
        const QString download = "Opened the current download directory.";
        QTest::newRow("download folder, trimmed") << "Open directory"
                                                  << " @/videos "
                                                  << "@/videos" << false << download;
        QTest::newRow("download folder, empty box") << "Open download folder"
                                                    << ""
                                                    << "@/app" << false << download;
        QTest::newRow("download folder, button") << "button:open_folder_button"
                                                 << "@/videos"
                                                 << "@/videos" << false << download;
        QTest::newRow("app data") << "Open app data"
                                  << "@/videos"
                                  << "data" << false << "Opened the Vexlo app data folder.";
        QTest::newRow("engine") << "Open engine folder"
                                << "@/videos"
                                << "@/engine" << false << "Opened the bundled engine tools folder.";
        QTest::newRow("console, trimmed") << "Open CLI console"
                                          << "  @/videos "
                                          << "@/videos" << true << "before";
        QTest::newRow("console, empty box") << "button:console_button"
                                            << ""
                                            << "@/app" << true << "before";
    }
    void openers_hand_over_their_path() {
        QFETCH(QString, entry);
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(bool, console);
        QFETCH(QString, status);
        folder.replace("@", dir_->path());
        // The folder the rows point to has to exist on disk, while the app and engine folders are
        // already made by init().
        QDir().mkpath(dir_->filePath("videos"));
        auto app = make_app();
        // The data folder is known only from the window's storage, so this text is worked out
        // after make_app(). The other rows have their "@" replaced.
        path = path == "data" ? app->storage().data_root : path.replace("@", dir_->path());
        app->vars().destination_var->set(folder);
        app->vars().status_var->set("before");
        // "button:" has 7 characters, so mid(7) leaves the object name. Entries without that
        // prefix are menu texts.
        if (entry.startsWith("button:"))
            app->findChild<QPushButton*>(entry.mid(7))->click();
        else
            QVERIFY(trigger_menu_entry(app.get(), entry));
        QVERIFY(dialogs_->calls.isEmpty());
        // Exactly one hand-off, so the command neither skipped the opener nor ran it twice.
        QCOMPARE(handoffs_.size(), 1);
        if (console) {
            // A console is not given a path to open; it is started with the folder as its working
            // directory. A folder command puts the same kind of path in open_path instead.
            QCOMPARE(handoffs_[0].open_path, QString());
            QCOMPARE(handoffs_[0].working_directory, path);
        } else {
            QCOMPARE(handoffs_[0].open_path, path);
        }
        QCOMPARE(app->vars().status_var->get(), status);
    }

    // A desktop that cannot open anything: the command reports it in a box instead of claiming
    // the folder opened.
    void failed_handoff_shows_an_error_box_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder, no opener") << "open_folder_button"
                                           << "xdg-open";
        QTest::newRow("console, no terminal") << "console_button"
                                              << "terminal";
    }
    void failed_handoff_shows_an_error_box() {
        QFETCH(QString, button);
        QFETCH(QString, reason);
        auto app = make_app();
        // Set only after the window is built, to a folder that does not exist, so neither an
        // opener nor a terminal can be found when the button is clicked. cleanup() restores PATH.
        qputenv("PATH", dir_->filePath("nothing").toUtf8());
        app->vars().status_var->set("before");
        app->findChild<QPushButton*>(button)->click();
        QCOMPARE(handoffs_.size(), 0);
        QCOMPARE(dialogs_->texts("error").size(), 1);
        QVERIFY2(dialogs_->texts("error")[0].contains(reason), qPrintable(dialogs_->texts("error")[0]));
        QCOMPARE(dialogs_->calls[0].title, QString("Vexlo Video downloader"));
        // The status must not claim success, and the next check makes sure that it did not stay
        // silent at "before" either.
        QVERIFY(app->vars().status_var->get() != QString("Opened the current download directory."));
        QVERIFY(app->vars().status_var->get() != QString("before"));
    }

    void help_and_about_boxes() {
        auto app = make_app();
        QVERIFY(trigger_menu_entry(app.get(), "How to use Vexlo"));
        QVERIFY(trigger_menu_entry(app.get(), "About Vexlo"));
        QCOMPARE(dialogs_->calls.size(), 2);
        for (const auto& call : dialogs_->calls) {
            QCOMPARE(call.kind, QString("information"));
            QCOMPARE(call.title, QString("Vexlo Video downloader"));
        }
        // The calls are recorded in the order they were made, so index 0 is the help box and index
        // 1 the about box.
        QCOMPARE(dialogs_->calls[0].text,
                 QString("1. Paste a YouTube URL, preview it, and click Start download.\n"
                         "2. Use File to open folders or import/export your downloads list.\n"
                         "3. Use View for the library and theme changes, and Tools for download actions.\n"
                         "4. Switch style modes in View > Theme to change the animated look."));
        QCOMPARE(
            dialogs_->calls[1].text,
            QString("Vexlo Video downloader " VEXLO_VERSION "\n\n"
                    "Vexlo is an all-in-one YouTube downloader with video preview and a saved thumbnail "
                    "library.\n\n"
                    "It uses yt-dlp with ffmpeg, ffplay, and ffprobe for downloading, playback, thumbnails, "
                    "and media details, and it also includes animated style modes plus a ready-to-use "
                    "console launcher."));
        // Its details name the parts Vexlo is built on; a development run has no licences folder.
        for (const char* part : {"Qt 6 (LGPL-3.0)", "libarchive", "gpgv (GPL-3.0-or-later)", "ffmpeg"})
            QVERIFY2(dialogs_->calls[1].details.contains(part), qPrintable(dialogs_->calls[1].details));
    }

    // An installed copy lists what it ships from licenses/THIRD-PARTY.txt, and says where the texts are.
    void about_box_lists_the_shipped_licences() {
        const QString folder = QDir(app_root()).filePath("licenses");
        QVERIFY(QDir().mkpath(folder));
        write_all(QDir(folder).filePath("THIRD-PARTY.txt"),
                  "Parts shipped with Vexlo\n\n  GnuPG gpgv   GPL-3.0\n");
        auto app = make_app();
        QVERIFY(trigger_menu_entry(app.get(), "About Vexlo"));
        QCOMPARE(dialogs_->calls.size(), 1);
        // The details start with the file's text as it is, followed by a blank line and the
        // sentence that names the folder in the platform's own path style.
        QCOMPARE(dialogs_->calls[0].details,
                 "Parts shipped with Vexlo\n\n  GnuPG gpgv   GPL-3.0\n\nThe licence texts are in " +
                     QDir::toNativeSeparators(folder) + ".");
    }
};

// The macro supplies main() with a QApplication, which the widgets need. As the class with
// Q_OBJECT is defined in a .cpp file, its moc output has to be included below, after the class.
QTEST_MAIN(TestWindowCommands)
#include "test_window_commands.moc"
