// The player window driven through its own controls and the entry actions that open it, over a
// library of its own and no main window, with the real ffplay (headless: SDL's dummy audio and
// offscreen video drivers, set by ctest).
#include "fixtures.h"
#include "library_fixture.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/player_window/player_window.h"
#include "vexlo/ui/theme/theme.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The tests compare these texts whole, so a change of wording in the window has to be repeated
// here. PLAYING is also the text by which the accessibility test finds the status label.
const QString PLAYING = "Playing in a windowed Vexlo Player. Use Close player below when you are done.";
const QString FINISHED = "Playback finished. You can play it again or close this player.";
const QString LOST_BOX = "That media file could not be found. This library item is now marked as File lost. "
                         "Use Redownload or Find file in the library.";

// The cast gives null when no player is open, so the tests check the result before they use it.
PlayerWindow* player_of(EntryActionsRig& rig) {
    return qobject_cast<PlayerWindow*>(rig.actions.player_window());
}

} // namespace

// Each test copies media into its own library, builds a rig over it, opens a player by row and
// then compares two things: what the window says and which ffplay processes exist. A process is
// recognised by the media path among its arguments, so the paths tie a window to its player. Tests
// that expect a playing state use the long clip; the short sample serves where playback has to end
// by itself or never starts.
class TestPlayerWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    // Filled by video() and read by cleanup(), which stops whatever still plays one of these
    // paths. Media that bypasses video() would escape that check.
    QStringList watched_;

    QString engine() const { return fx_->path("engine"); }

    // A private copy of a media file under the videos folder, told apart from others by its path.
    QString video(const QString& source, const QString& name) {
        // QFile::copy does not overwrite, so a name can be used only once within a test.
        const QString path = fx_->path("videos/" + name);
        QFile::copy(source, path);
        watched_ << path;
        return path;
    }

    // The title also ends the link, so entries with different titles get different links. The
    // date, type, resolution and size come back word for word in the details label.
    DownloadRecord entry(const QString& title, const QString& path, const QString& at) {
        DownloadRecord record(title, "https://youtu.be/" + title, path, at);
        record.file_type = "MP4";
        record.resolution = "240p";
        record.filesize_text = "21.5 KB";
        return record;
    }

    // The entry actions over a library of `history`; the plain window that stands for the main
    // window shows.
    std::unique_ptr<EntryActionsRig> make_rig(const QList<DownloadRecord>& history) {
        // The order of the history is the order of the rows: the first record is row 0.
        auto rig = std::make_unique<EntryActionsRig>(*fx_, history);
        rig->window.show();
        // QVERIFY returns without a value and so cannot be used in this function. A window that
        // never shows gives null instead, and each caller checks for it first.
        if (!QTest::qWaitForWindowExposed(&rig->window))
            return nullptr;
        return rig;
    }

    // What "Play" of the entry in `row` runs.
    static void play(EntryActionsRig& rig, int row) {
        rig.actions.open_player_window(rig.parts.library.id_at(row));
    }

    // The one ffplay process playing `path`, 0 while there is none.
    static qint64 playing(const QString& path) {
        // Two processes on the same path also give 0. A wait for a non-zero result therefore lasts
        // through the moment when an old and a new ffplay overlap, and ends when exactly one is
        // left.
        const QList<qint64> found = processes_with_argument(path);
        return found.size() == 1 ? found.first() : 0;
    }

private slots:
    // Qt Test calls this before each test, so no library, desktop request or watched path carries
    // over to the next one.
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        watched_.clear();
    }

    // This runs after a failed test too, when the test has returned early and may have left ffplay
    // running. The players are stopped before the fixture goes, while the files they play still
    // exist. A process that survives the kill fails the test.
    void cleanup() {
        fx_->desktop.requests.clear();
        QTest::qWait(0);
        for (const QString& path : std::as_const(watched_)) {
            const int left = kill_processes_with_argument(path);
            QVERIFY2(left == 0, qPrintable(QString("%1 process(es) left playing %2").arg(left).arg(path)));
        }
        fx_.reset();
    }

    // One player is followed through its whole life: opened, ended by itself, closed, restarted
    // twice, and shut with its window. The steps build on each other, so their order matters.
    void play_now_opens_the_window_and_its_status_follows_ffplay() {
        // The space and the brackets are characters that a shell or a file pattern would treat
        // specially. The path has to reach ffplay unchanged for playing() to find it.
        const QString clip = video(sample_mp4(), "clip [a].mp4");
        auto rig = make_rig({entry("Clip", clip, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 0);
        PlayerWindow* window = player_of(*rig);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Vexlo Video downloader Player"));
        QCOMPARE(window->size(), QSize(560, 420));
        QCOMPARE(window->minimumSize(), QSize(500, 360));
        QCOMPARE(window->palette().color(QPalette::Window), QColor("#FFF4F3")); // the youtube profile's bg
        QCOMPARE(window->title_label->text(), QString("Clip"));
        QCOMPARE(window->details_label->text(),
                 QString("Type: MP4   |   Resolution: 240p\nDownloaded: 2026-12-16 10:00:00\nSize: 21.5 KB"));
        QCOMPARE(window->status_text(), PLAYING);
        // This poll is what later turns the status to FINISHED; without it the text would stay at
        // PLAYING after ffplay had gone.
        QVERIFY(window->poll_scheduled());

        // ffplay shows the window title the player window asked for, and ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(playing(clip) != 0 || !rig->parts.controller.player_running(), 10000);
        // The clip is short, so ffplay may already have ended before the process list is read. The
        // pid is then 0 and the title check is skipped.
        const qint64 pid = playing(clip);
        if (pid != 0)
            QVERIFY(processes_with_argument("Vexlo Video downloader Player").contains(pid));
        QElapsedTimer since_end;
        // The wait ends when the controller has dropped its process or the process has left the
        // list, whichever is noticed first.
        QVERIFY(QTest::qWaitFor([&] { return !rig->parts.controller._player_process || playing(clip) == 0; },
                                30000));
        // Started only now, the timer measures the delay between the end of ffplay and the new
        // status, not the playing time.
        since_end.start();
        // The limit of 5 seconds is wider than the 2 seconds allowed below, so a delay of 3
        // seconds, for example, fails with its measured time in the message.
        QTRY_COMPARE_WITH_TIMEOUT(window->status_text(), FINISHED, 5000);
        // The poll looks every 500 ms; the margin is for a loaded machine.
        QVERIFY2(since_end.elapsed() < 2000, qPrintable(QString::number(since_end.elapsed())));

        QTest::mouseClick(window->close_player_button, Qt::LeftButton);
        QCOMPARE(window->status_text(), QString("Player closed."));
        window->poll_player(); // a poll leaves a text that does not begin with "Playing"
        QCOMPARE(window->status_text(), QString("Player closed."));

        // Play again, and again while it plays: each press starts the file anew in a new ffplay.
        QTest::mouseClick(window->play_again_button, Qt::LeftButton);
        // The press itself sets the text, so it is compared without a wait; the process takes
        // longer to appear.
        QCOMPARE(window->status_text(), PLAYING);
        QTRY_VERIFY_WITH_TIMEOUT(playing(clip) != 0, 10000);
        // The pid is read only once a process is there. A 0 here would let the next wait succeed
        // with the first ffplay still playing.
        const qint64 first = playing(clip);
        QTest::mouseClick(window->play_again_button, Qt::LeftButton);
        QCOMPARE(window->status_text(), PLAYING);
        QTRY_VERIFY_WITH_TIMEOUT(playing(clip) != 0 && playing(clip) != first, 10000);
        // The full list is searched here, as playing() reports a process only when it is the
        // single one.
        QVERIFY(!processes_with_argument(clip).contains(first));

        // Open file and Open folder hand the entry's file to the desktop.
        QTest::mouseClick(window->open_file_button, Qt::LeftButton);
        QTest::mouseClick(window->open_folder_button, Qt::LeftButton);
        QCOMPARE(fx_->desktop.requests.size(), 2);
        QCOMPARE(fx_->desktop.requests[0].open_path, clip);
        // Both sides go through QDir, so a trailing slash or another spelling of the same folder
        // makes no difference.
        QCOMPARE(QDir(fx_->desktop.requests[1].open_path).absolutePath(),
                 QDir(fx_->path("videos")).absolutePath());

        // Closing the window stops ffplay and lets go of the window.
        QPointer<PlayerWindow> closed = window;
        window->close();
        QVERIFY(!rig->actions.player_window());
        QVERIFY(processes_with_argument(clip).isEmpty());
        QVERIFY(!rig->parts.controller.player_running());
        QTRY_VERIFY(closed.isNull());
        QVERIFY(fx_->dialogs->calls.isEmpty());
    }

    // The long clip keeps the status at PLAYING while the tree is walked.
    void controls_reach_the_accessibility_interface() {
        const QString clip = video(long_clip(), "long.mp4");
        auto rig = make_rig({entry("Clip", clip, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 0);
        PlayerWindow* window = player_of(*rig);
        QVERIFY(window);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        QVERIFY(root);
        QStringList buttons;
        QString status;
        // A std::function lets the lambda call itself for the children. Buttons are collected in
        // tree order, so the comparison below also fixes the order in which an assistive
        // technology meets them. The status stays empty if no label has the expected text.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
            for (int i = 0; i < face->childCount(); ++i) {
                QAccessibleInterface* child = face->child(i);
                if (child->role() == QAccessible::Button)
                    buttons << child->text(QAccessible::Name);
                if (child->role() == QAccessible::StaticText && child->text(QAccessible::Name) == PLAYING)
                    status = child->text(QAccessible::Name);
                walk(child);
            }
        };
        walk(root);
        QCOMPARE(buttons, QStringList({"Play again", "Close player", "Open file", "Open folder"}));
        QCOMPARE(status, PLAYING);
        // "Close player" by its press action, as an assistive technology would.
        QAccessibleInterface* close = QAccessible::queryAccessibleInterface(window->close_player_button);
        // A null action interface has to fail here, because the next line dereferences it.
        QVERIFY(close->actionInterface());
        close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(window->status_text(), QString("Player closed.")); // the press is an animated click
        QVERIFY(processes_with_argument(clip).isEmpty());
        // Keyboard: the buttons take the focus and a space presses one.
        window->activateWindow();
        window->play_again_button->setFocus();
        // keyClick sends the press and the release, and a button fires on the release, so the new
        // status is there when the call returns.
        QTest::keyClick(window->play_again_button, Qt::Key_Space);
        QCOMPARE(window->status_text(), PLAYING);
    }

    // The file goes after the window has opened, so it is Play again that meets the missing file.
    void a_file_that_vanished_cannot_start() {
        const QString clip = video(long_clip(), "vanishing.mp4");
        auto rig = make_rig({entry("Clip", clip, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 0);
        PlayerWindow* window = player_of(*rig);
        QVERIFY(window);
        QVERIFY(QFile::remove(clip));
        QTest::mouseClick(window->play_again_button, Qt::LeftButton);
        QCOMPARE(window->status_text(), QString("Player could not start."));
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        QCOMPARE(fx_->dialogs->calls[0].kind, QString("error"));
        QCOMPARE(fx_->dialogs->calls[0].title, QString("Vexlo Video downloader"));
        QCOMPARE(fx_->dialogs->calls[0].text, QString("The selected media file could not be found."));
        // The box belongs to the player window, as the button pressed is there. A file found
        // missing before a player opens is reported over the main or library window instead.
        QCOMPARE(fx_->dialogs->calls[0].parent.data(), static_cast<QWidget*>(window));
        window->poll_player();
        QCOMPARE(window->status_text(), QString("Player could not start.")); // the poll leaves it
    }

    void a_second_entry_replaces_the_first_window() {
        const QString a = video(long_clip(), "a.mp4");
        const QString b = video(long_clip(), "b.mp4");
        // B is row 0 and A is row 1, so the test opens the second row first.
        auto rig = make_rig({entry("B", b, "2026-12-16 11:00:00"), entry("A", a, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 1);
        QPointer<PlayerWindow> first = player_of(*rig);
        QVERIFY(first);
        QCOMPARE(first->title_label->text(), QString("A"));
        // A has to be playing for the later check to prove that opening B stopped it.
        QTRY_VERIFY_WITH_TIMEOUT(playing(a) != 0, 10000);
        play(*rig, 0);
        // Unlike a window closed by the user, the replaced one is already deleted when the call
        // returns, so nothing waits here.
        QVERIFY(first.isNull());
        PlayerWindow* second = player_of(*rig);
        QVERIFY(second);
        QCOMPARE(second->title_label->text(), QString("B"));
        QCOMPARE(second->status_text(), PLAYING);
        QVERIFY(processes_with_argument(a).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(playing(b) != 0, 10000);
        // Counting the children of the main window would show an old player that was hidden but
        // still owned.
        QCOMPARE(rig->window.findChildren<PlayerWindow*>().size(), 1);
    }

    void a_missing_file_is_marked_lost_and_opens_nothing() {
        const QString kept = video(long_clip(), "kept.mp4");
        const QString gone = video(sample_mp4(), "gone.mp4");
        auto rig = make_rig(
            {entry("Gone", gone, "2026-12-16 11:00:00"), entry("Kept", kept, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 1);
        QPointer<PlayerWindow> open = player_of(*rig);
        QVERIFY(open);
        // The file is removed after the library was built, so its entry is not yet marked when
        // Play runs.
        QVERIFY(QFile::remove(gone));

        play(*rig, 0);                          // the card still shows the file as there
        QCOMPARE(player_of(*rig), open.data()); // the open window stays
        QCOMPARE(open->status_text(), PLAYING);
        // The mark has to reach both the list in memory and the stored history. The other entry
        // keeps "Completed", which shows that only the played one was changed.
        QCOMPARE(rig->parts.library.entries()[0].status, QString("File lost"));
        const QList<DownloadRecord> saved = fx_->stored_history();
        QCOMPARE(saved[0].status, QString("File lost"));
        QCOMPARE(saved[1].status, QString("Completed"));
        QCOMPARE(rig->status(), QString("The selected library file could not be found."));
        QCOMPARE(fx_->dialogs->texts("error"), QStringList{LOST_BOX});
        QCOMPARE(fx_->dialogs->calls[0].title, QString("Vexlo Video downloader"));
        QCOMPARE(fx_->dialogs->calls[0].parent.data(), &rig->window);

        // With the library window open, the box goes over it.
        QWidget library;
        rig->library_window = &library;
        play(*rig, 0);
        QCOMPARE(fx_->dialogs->calls.size(), 2);
        QCOMPARE(fx_->dialogs->calls[1].text, LOST_BOX);
        QCOMPARE(fx_->dialogs->calls[1].parent.data(), &library);
        QCOMPARE(player_of(*rig), open.data());
    }

    // An empty title stays empty in the window, while an empty type, resolution and size each
    // become "Unknown".
    void empty_title_type_and_resolution() {
        const QString clip = video(long_clip(), "plain.mp4");
        DownloadRecord record("", "https://youtu.be/plain", clip, "2026-12-16 10:00:00");
        auto rig = make_rig({record});
        QVERIFY(rig);
        play(*rig, 0);
        PlayerWindow* window = player_of(*rig);
        QVERIFY(window);
        QCOMPARE(window->title_label->text(), QString());
        QCOMPARE(
            window->details_label->text(),
            QString(
                "Type: Unknown   |   Resolution: Unknown\nDownloaded: 2026-12-16 10:00:00\nSize: Unknown"));
        // The background is the profile's as the window opened; a later theme change leaves it.
        QCOMPARE(window->palette().color(QPalette::Window), QColor("#FFF4F3"));
        Theme::instance().paint(*find_profile("gamer"), 0); // what a change of theme paints
        QCOMPARE(window->palette().color(QPalette::Window), QColor("#FFF4F3"));
    }

    void without_ffplay_the_default_media_app_opens_the_file() {
        // ffplay is taken away before the rig is built, so no step of this test can find it.
        QFile::remove(QDir(engine()).filePath("ffplay"));
        const QString clip = video(sample_mp4(), "elsewhere.mp4");
        auto rig = make_rig({entry("Clip", clip, "2026-12-16 10:00:00")});
        QVERIFY(rig);
        play(*rig, 0);
        PlayerWindow* window = player_of(*rig);
        QVERIFY(window);
        // The window opens all the same, and the desktop gets exactly one request to open the
        // file. The text does not begin with "Playing", so a poll has no reason to change it.
        QCOMPARE(window->status_text(),
                 QString("ffplay is not available, so the file opened in your default media app."));
        QCOMPARE(fx_->desktop.requests.size(), 1);
        QCOMPARE(fx_->desktop.requests[0].open_path, clip);
        window->poll_player(); // the poll leaves it
        QCOMPARE(window->status_text(),
                 QString("ffplay is not available, so the file opened in your default media app."));
    }

    // This one runs a separate program, since the test process could not close its own main window
    // and then examine its own exit. The variables tell that program what to play and when to
    // close.
    void closing_the_main_window_while_ffplay_plays_ends_the_program_cleanly() {
        const QString clip = video(long_clip(), "closing.mp4");
        // The audio goes through video() as well, so cleanup() also looks for a process still
        // playing it.
        const QString audio = video(tone_mp3(30), "closing.mp3");
        const ClosingRun run = run_close_during_work(fx_->path("local"), fx_->path("app"), engine(),
                                                     {{"VEXLO_TEST_WORK", "play"},
                                                      {"VEXLO_TEST_MEDIA", clip},
                                                      {"VEXLO_TEST_AUDIO", audio},
                                                      {"VEXLO_TEST_CLOSE_MS", "300"}});
        // The order matters: an exit code means something only for a program that finished and did
        // not crash.
        QVERIFY(run.finished);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exit_code, 0); // 3: the player or background audio never played
        QVERIFY(processes_with_argument(clip).isEmpty());
        QVERIFY(processes_with_argument(audio).isEmpty());
    }
};

// The macro creates the application object and runs the private slots. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPlayerWindow)
#include "test_player_window.moc"
