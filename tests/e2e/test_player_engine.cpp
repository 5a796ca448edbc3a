// The controller's player and background audio with the real ffplay (headless: SDL's dummy audio
// and offscreen video drivers, set by ctest), and stand-ins for processes that will not stop.
#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// A stand-in ffplay that ignores the request to end. It keeps its arguments, so it is found by
// the file it was given, and ignores the signal before it starts listening for anything.
const QString STUBBORN_FFPLAY = QStringLiteral("exec perl -e '$SIG{TERM} = \"IGNORE\"; sleep 60' -- \"$@\"");

// Whether the one process playing `path` has set SIGTERM to be ignored (its SigIgn mask).
bool stand_in_ready(const QString& path) {
    const QList<qint64> pids = processes_with_argument(path);
    // None yet, or more than one, counts as not ready, and the callers poll again.
    if (pids.size() != 1)
        return false;
    for (const QByteArray& line : read_all(QString("/proc/%1/status").arg(pids.first())).split('\n')) {
        // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15 on Linux, so
        // bit 14 is tested: a mask of 0000000000004000 shifted right by 14 leaves 1. Skipping 7
        // characters drops the label, and the trim drops the tab after it.
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    // Also reached when the process ended between the listing and the read, as its status file
    // then has no such line.
    return false;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test gets its own
// folder, engine folder and controller. Tests tell their own ffplay processes apart by media path,
// which is why media goes through copy_of() instead of being played from its shared location.
class TestPlayerEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Declared after dir_, so it is destroyed first and its folders still exist while it shuts
    // down.
    std::unique_ptr<YtDlpController> controller_;
    QStringList watched_; // paths whose ffplay processes must all be gone after each test
    QByteArray saved_path_;
    // Process id and kind of each stop request, in the order made. It stays empty unless the test
    // calls filter_stops().
    QList<std::pair<qint64, platform::StopRequest>> stop_requests_;

    QString engine() const { return dir_->filePath("engine"); }

    // A private copy of a media file, so the processes playing it can be told apart by its path.
    QString copy_of(const QString& source, const QString& name) {
        const QString path = dir_->filePath(name);
        QFile::copy(source, path);
        // Registering the path here puts it under cleanup()'s check, so a test that leaves a
        // process playing this copy fails.
        watched_ << path;
        return path;
    }

    // Samples the processes playing `path` until `done` holds or `limit_ms` passes; returns the
    // distinct process ids seen.
    QSet<qint64> watch(const QString& path, const std::function<bool()>& done, int limit_ms) {
        // A set, because one process is sampled many times. Its size is then a lower bound for the
        // number of processes started.
        QSet<qint64> seen;
        QElapsedTimer clock;
        clock.start();
        // The condition is tested before each sample, so the result is empty when playback is
        // already over at the call. A process that lives between two samples is missed as well,
        // and callers must allow for that.
        while (!done() && clock.elapsed() < limit_ms) {
            for (const qint64 pid : processes_with_argument(path))
                seen.insert(pid);
            // qWait keeps the event loop running, which a plain sleep would not, so events still
            // arrive while polling.
            QTest::qWait(20);
        }
        return seen;
    }

    // Records every stop request; `deliver` decides which ones reach the process.
    void filter_stops(const std::function<bool(platform::StopRequest)>& deliver) {
        // The filter outlives this call, so it holds its own copy of `deliver`. It also holds
        // `this`, and cleanup() takes it out again.
        platform::set_stop_filter([this, deliver](qint64 pid, platform::StopRequest how) {
            // Recorded before the decision, so requests that are held back are counted too.
            stop_requests_ << std::make_pair(pid, how);
            return deliver(how);
        });
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // Set before the controller is made, so that whatever reads it from then on finds this
        // test's own folder.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        link_engine_tools(engine(), {"ffplay"});
        controller_ = std::make_unique<YtDlpController>(dir_->filePath("app"), engine(),
                                                        std::make_shared<EventQueue>());
        watched_.clear();
        stop_requests_.clear();
        // The desktop opener is looked up on PATH; a stand-in keeps the lookup real.
        saved_path_ = qgetenv("PATH");
        // The script's folder goes in front of the old PATH, so it is found before an xdg-open
        // installed on the machine.
        write_script(dir_->filePath("bin"), "xdg-open", "exit 0");
        qputenv("PATH", dir_->filePath("bin").toUtf8() + ":" + saved_path_);
    }

    void cleanup() {
        // Both hooks go before the controller does. Its last stops must not be held back by a
        // test's filter, and the recorder refers to a local list of a test that has already
        // returned.
        platform::set_stop_filter({});
        platform::set_handoff_recorder({});
        qputenv("PATH", saved_path_);
        controller_.reset(); // stops whatever still plays
        for (const QString& path : std::as_const(watched_)) {
            // Returns how many processes it had to end; anything above 0 means that the test or
            // the controller left one behind.
            const int left = kill_processes_with_argument(path);
            QVERIFY2(left == 0, qPrintable(QString("%1 process(es) left playing %2").arg(left).arg(path)));
        }
    }

    void command_lines() {
        const QString ffplay = QDir(engine()).filePath("ffplay");
        // Title and size are left at their defaults here: "Vexlo Player" at 960x540. The path with
        // a space stays one list element and needs no quoting.
        QCOMPARE(controller_->_player_command("/m/a b.mp4"),
                 QStringList({ffplay, "-autoexit", "-loglevel", "error", "-window_title", "Vexlo Player",
                              "-x", "960", "-y", "540", "/m/a b.mp4"}));
        QCOMPARE(controller_->_player_command("-x.mp4", "Vexlo Video downloader Player", 640, 360),
                 QStringList({ffplay, "-autoexit", "-loglevel", "error", "-window_title",
                              "Vexlo Video downloader Player", "-x", "640", "-y", "360", "-x.mp4"}));
        QCOMPARE(
            controller_->_background_audio_command("/m/t.mp3"),
            QStringList({ffplay, "-nodisp", "-autoexit", "-loglevel", "quiet", "-volume", "35", "/m/t.mp3"}));
        // Counting from the program at 0, "-volume" is element 5 and its value element 6.
        QCOMPARE(controller_->_background_audio_command("/m/t.mp3", 80).at(6), QString("80"));
    }

    void refusals() {
        const QString file = copy_of(tone_mp3(1), "tone.mp3");
        struct Case {
            const char* what;
            std::function<void()> call;
            QString message;
        };
        // Never created, so it stands for a file that has gone missing.
        const QString lost = dir_->filePath("nothing.mp4");
        const QList<Case> cases{
            {"player, empty path", [&] { controller_->start_player(""); },
             "The selected media file could not be found."},
            {"player, no file", [&] { controller_->start_player(lost); },
             "The selected media file could not be found."},
            {"audio, empty path", [&] { controller_->start_background_audio(""); },
             "The selected background audio file could not be found."},
            {"audio, no file", [&] { controller_->start_background_audio(lost); },
             "The selected background audio file could not be found."},
            {"audio, no ffplay",
             [&] {
                 // The removal lasts for the rest of the test, so this case comes last. The media
                 // file exists here, which leaves ffplay as the only thing to refuse over.
                 QFile::remove(QDir(engine()).filePath("ffplay"));
                 controller_->start_background_audio(file);
             },
             "ffplay is required for background audio playback."},
        };
        for (const Case& c : cases) {
            // Starts empty for each case, so a call that throws nothing fails the comparison
            // below.
            QString message;
            try {
                c.call();
            } catch (const EngineError& e) {
                message = QString::fromUtf8(e.what());
            }
            QVERIFY2(message == c.message, c.what);
        }
        // A refused start must not leave the controller believing that something plays.
        QVERIFY(!controller_->player_running());
        QVERIFY(!controller_->background_audio_running());
    }

    void without_ffplay_the_desktop_opens_the_file() {
        QList<platform::HandoffRequest> handoffs;
        platform::set_handoff_recorder([&](const platform::HandoffRequest& r) { handoffs << r; });
        QFile::remove(QDir(engine()).filePath("ffplay"));
        const QString file = copy_of(sample_mp4(), "clip.mp4");
        // False tells the caller that the desktop got the file; a start with ffplay returns true.
        // The controller then has no process to watch or stop, so its slot stays empty.
        QVERIFY(!controller_->start_player(file));
        QCOMPARE(handoffs.size(), 1);
        QCOMPARE(handoffs[0].open_path, file);
        QVERIFY(!controller_->player_running());
        QVERIFY(!controller_->_player_process);
    }

    void player_plays_to_the_end_and_empties_its_slot() {
        const QString file = copy_of(sample_mp4(), "clip.mp4");
        QVERIFY(controller_->start_player(file));
        QVERIFY(controller_->player_running());
        // The second half accepts a player that has already ended, as the clip is short enough to
        // finish before a slow poll sees its process.
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(file).isEmpty() || !controller_->player_running(),
                                 10000);
        // -autoexit: ffplay ends by itself after the two seconds of the clip.
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->player_running(), 60000);
        // Emptied by the natural end alone, since nothing here calls stop_player().
        QVERIFY(!controller_->_player_process);
        QVERIFY(processes_with_argument(file).isEmpty());
    }

    void stop_player_ends_playback() {
        const QString file = copy_of(long_clip(), "long.mp4");
        QVERIFY(controller_->start_player(file));
        // Without this wait, the check for no processes after the stop could pass merely because
        // ffplay had not shown up yet.
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(file).isEmpty(), 10000);
        controller_->stop_player();
        QVERIFY(!controller_->_player_process);
        QVERIFY(!controller_->player_running());
        QVERIFY(processes_with_argument(file).isEmpty());
    }

    void a_new_start_stops_the_running_player_first() {
        const QString first = copy_of(long_clip(), "first.mp4");
        const QString second = copy_of(long_clip(), "second.mp4");
        QVERIFY(controller_->start_player(first));
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(first).isEmpty(), 10000);
        QVERIFY(controller_->start_player(second));
        QVERIFY(processes_with_argument(first).isEmpty()); // gone before the call returned
        QVERIFY(controller_->player_running());
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(second).isEmpty(), 10000);
    }

    void stopping_nothing_returns_at_once() {
        // Lets every request through; it is installed only so that requests are recorded.
        filter_stops([](platform::StopRequest) { return true; });
        QElapsedTimer clock;
        clock.start();
        controller_->stop_player();
        controller_->stop_background_audio();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed()))); // a stop waits 2 s
        QVERIFY(stop_requests_.isEmpty());
        // This flag tells a worker to start no further pass, so a stop that finds no worker must
        // not leave it raised.
        QVERIFY(!controller_->_background_audio->_background_audio_stop.load());
        QVERIFY(!controller_->background_audio_running());
    }

    // A stand-in ffplay that ignores the request to end: the stop kills it. With the kill held back
    // too (no real process can ignore it), the stop fails with the time-out and still empties the slot.
    void player_that_ignores_terminate_is_killed_and_one_that_ignores_both_fails_the_stop() {
        QFile::remove(QDir(engine()).filePath("ffplay"));
        write_script(engine(), "ffplay", STUBBORN_FFPLAY);
        const QString file = copy_of(sample_mp4(), "clip.mp4");
        filter_stops([](platform::StopRequest) { return true; });
        QVERIFY(controller_->start_player(file));
        QTRY_VERIFY_WITH_TIMEOUT(stand_in_ready(file), 10000);
        controller_->stop_player();
        // The refused terminate comes first and the kill second; both are recorded before
        // delivery.
        QCOMPARE(stop_requests_.size(), 2);
        QCOMPARE(stop_requests_[0].second, platform::StopRequest::Terminate);
        QCOMPARE(stop_requests_[1].second, platform::StopRequest::Kill);
        QVERIFY(!controller_->player_running());

        // The two requests of the first half would otherwise be counted in the second.
        stop_requests_.clear();
        filter_stops([](platform::StopRequest) { return false; });
        QVERIFY(controller_->start_player(file));
        QTRY_VERIFY_WITH_TIMEOUT(stand_in_ready(file), 10000);
        QString message;
        try {
            controller_->stop_player();
        } catch (const EngineError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains("did not stop"), qPrintable(message));
        QCOMPARE(stop_requests_.size(), 2);
        // The slot is given up although the process still runs, so the controller no longer
        // reports a player that it failed to stop.
        QVERIFY(!controller_->_player_process);
        QVERIFY(!controller_->player_running());
        QCOMPARE(kill_processes_with_argument(file), 1); // still there: the test ends it
        QTest::qWait(200);                               // the abandoned handle deletes itself
    }

    void background_audio_loops_until_stopped() {
        const QString file = copy_of(tone_mp3(1), "loop.mp3");
        controller_->start_background_audio(file); // looping by default
        QVERIFY(controller_->background_audio_running());
        // Each pass runs its own ffplay, so three different process ids prove at least two
        // restarts of the one-second tone.
        QSet<qint64> seen;
        QElapsedTimer clock;
        clock.start();
        while (seen.size() < 3 && clock.elapsed() < 60000) {
            for (const qint64 pid : processes_with_argument(file))
                seen.insert(pid);
            // Checked on every round, so it also covers the gaps between passes, when no ffplay
            // exists but the loop still counts as running.
            QVERIFY(controller_->background_audio_running());
            QTest::qWait(20);
        }
        QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
        // A shared copy taken before the stop, which empties the controller's slot; the worker can
        // then still be examined afterwards.
        const std::shared_ptr<BackgroundAudioWorker> worker =
            controller_->_background_audio->_background_audio_thread;
        QVERIFY(worker);
        controller_->stop_background_audio();
        QVERIFY(!controller_->background_audio_running());
        QVERIFY(processes_with_argument(file).isEmpty());
        {
            // The loop has ended, so no pass starts after the stop.
            std::lock_guard lock(controller_->_background_audio->mutex);
            QVERIFY(!worker->alive);
        }
        QVERIFY(processes_with_argument(file).isEmpty());
        QVERIFY(!controller_->_background_audio->_background_audio_thread);
        // The stop lowers its own request again once the worker has ended.
        QVERIFY(!controller_->_background_audio->_background_audio_stop.load());
    }

    void background_audio_without_looping_plays_once() {
        const QString file = copy_of(tone_mp3(1), "once.mp3");
        controller_->start_background_audio(file, false);
        const QSet<qint64> seen = watch(
            file, [&] { return !controller_->background_audio_running(); }, 60000);
        QVERIFY(!controller_->background_audio_running());
        // The counter catches a repeat that is too short for the sampling to see.
        QCOMPARE(controller_->_background_audio->passes, quint64(1));
        // Zero is allowed, because the only process may fall between two samples.
        QVERIFY(seen.size() <= 1);
        QVERIFY(processes_with_argument(file).isEmpty());
    }

    void removing_the_file_while_it_loops_ends_after_the_pass() {
        const QString file = copy_of(tone_mp3(3), "removed.mp3");
        controller_->start_background_audio(file);
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(file).isEmpty(), 10000);
        // The id of the first pass, to be compared with whatever is seen after the removal.
        const qint64 playing = processes_with_argument(file).first();
        // On Linux an open file stays readable after its name is removed, so the running pass can
        // go on while a new one would find nothing to open.
        QVERIFY(QFile::remove(file));
        const QSet<qint64> seen = watch(
            file, [&] { return !controller_->background_audio_running(); }, 60000);
        QVERIFY(!controller_->background_audio_running());
        QCOMPARE(controller_->_background_audio->passes, quint64(1));
        // Empty when the pass ended before the first sample; otherwise only the process from
        // before the removal may appear.
        QVERIFY(seen.isEmpty() || seen == QSet<qint64>{playing});
    }

    void a_second_start_stops_the_first_worker() {
        // Thirty seconds, so the first tone cannot plausibly run out by itself before the second
        // start has to stop it.
        const QString first = copy_of(tone_mp3(30), "first.mp3");
        const QString second = copy_of(tone_mp3(30), "second.mp3");
        controller_->start_background_audio(first);
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(first).isEmpty(), 10000);
        const auto first_worker = controller_->_background_audio->_background_audio_thread;
        controller_->start_background_audio(second);
        QVERIFY(processes_with_argument(first).isEmpty());
        {
            // The worker's state and the slot are read under the controller's mutex, because the
            // new worker is active by now.
            std::lock_guard lock(controller_->_background_audio->mutex);
            QVERIFY(!first_worker->alive);
            QVERIFY(controller_->_background_audio->_background_audio_thread != first_worker);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processes_with_argument(second).isEmpty(), 10000);
        QVERIFY(controller_->background_audio_running());
        controller_->stop_background_audio();
        QVERIFY(processes_with_argument(second).isEmpty());
    }

    void background_process_that_ignores_terminate_and_kill_fails_the_stop() {
        QFile::remove(QDir(engine()).filePath("ffplay"));
        write_script(engine(), "ffplay", STUBBORN_FFPLAY);
        const QString file = copy_of(tone_mp3(1), "stubborn.mp3");
        filter_stops([](platform::StopRequest how) { return how == platform::StopRequest::Terminate; });
        controller_->start_background_audio(file, true);
        QTRY_VERIFY_WITH_TIMEOUT(stand_in_ready(file), 10000);
        QString message;
        try {
            controller_->stop_background_audio();
        } catch (const EngineError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains("did not stop"), qPrintable(message));
        QCOMPARE(stop_requests_.size(), 2);
        // Unlike the player, whose slot is emptied after a failed stop, background audio still
        // counts as running.
        QVERIFY(controller_->background_audio_running()); // the process is still there
        // Once the process does end, the worker sees the stop request and starts no new pass.
        QCOMPARE(kill_processes_with_argument(file), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->background_audio_running(), 10000);
        // Still one pass although looping was on, so the failed stop was not forgotten.
        QCOMPARE(controller_->_background_audio->passes, quint64(1));
        // Lowered once the worker is done, even though the stop call itself had already failed.
        QVERIFY(!controller_->_background_audio->_background_audio_stop.load());
    }
};

QTEST_MAIN(TestPlayerEngine)
#include "test_player_engine.moc"
