// The download flow over the main window's controllers, with no main window: the request a start
// builds, the progress card's texts for each kind of record, the entry a completion makes, and the
// preparation for the next link. The records go through the window's event pump. The engine
// folder is empty here, so a start's job and details fetch end at once in a "Missing required
// tools" record and nothing reaches the network.
#include "library_fixture.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/event_pump.h"
#include "vexlo/ui/main_window/url_entry.h"
#include "vexlo/widgets/bound_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

// The data-driven tests put EngineEvent values into QTest columns and read them back with QFETCH,
// and both go through the meta-type system. The declaration stands at global scope, before any use
// of the type in a column, because the macro specialises a Qt template and cannot stand inside
// another namespace.
Q_DECLARE_METATYPE(vexlo::EngineEvent)

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Wraps the five values in a progress record that belongs to no job; a test that needs an owner
// adds from_job() to the result. The order is ETA before speed, while the card prints speed before
// ETA. Both are strings, so swapping them compiles and shows only in the texts.
EngineEvent progress(double percent, const QString& downloaded, const QString& total, const QString& eta,
                     const QString& speed) {
    return EngineEvent::progress_update(DownloadProgress{percent, downloaded, total, eta, speed});
}

// The clock time `seconds` from now, written on the 12-hour clock ("9:05 PM").
QString clock_in(qint64 seconds) {
    // The seconds are added to the full date and time before the time of day is taken, so a finish
    // after midnight wraps to the next day's clock: 11:59 PM plus 120 seconds gives "12:01 AM".
    const QTime time = QDateTime::currentDateTime().addSecs(seconds).time();
    // The remainder by 12 is 0 at midnight and at noon, and both are written as 12. So 0:07
    // becomes "12:07 AM", 12:30 becomes "12:30 PM" and 21:05 becomes "9:05 PM"; the minutes are
    // padded to two digits and the hour is not.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? "AM" : "PM");
}

// The controllers and the progress card with the window's event pump, and the URL and folder
// boxes bound to their texts as the window binds them; the URL box runs the clipboard assist for a
// focus the user gives it, as the window's does.
struct FlowRig : CardParts {
    // The base class has built the window, the bound texts and the controllers before this body
    // runs, and the two boxes exist through their member initialisers. Binding comes after that,
    // so a test can write to texts.url and read the box, or the other way round.
    explicit FlowRig(const LibraryFixture& fixture) : CardParts(fixture) {
        auto* rows = new QVBoxLayout(&window);
        rows->addWidget(url_entry);
        rows->addWidget(destination_entry);
        bind_line_edit(url_entry, &texts.url);
        bind_line_edit(destination_entry, &texts.destination);
        // The lambda holds this, and so does the pump's log callback, so a rig has to stay at the
        // address where it was built. The tests keep it behind a unique_ptr or as a plain local
        // and do not move it. The window is the connection's context object, which ends the
        // connection with the window.
        QObject::connect(url_entry, &UrlEntry::focus_gained_by_user, &window,
                         [this] { url.use_clipboard_url(true); });
        url.set_url_entry(url_entry);
    }
    // Both boxes are children of the window, which owns them and deletes them with itself. They
    // are plain pointers here and need no delete.
    UrlEntry* url_entry = new UrlEntry(&window);
    QLineEdit* destination_entry = new QLineEdit(&window);
    // The pump reads the same queue that the tests and the workers post to, and hands records on
    // to the downloads and flow controllers of the base class. As a member of the derived class it
    // is destroyed before them. Its log lines land in the same log the tests inspect.
    EventPump pump{EventPumpParts{parts.queue, downloads, flow, parts.guard,
                                  [this](const QStringList& lines) { log << lines; }}};

    // Waits until every worker has ended and the pump has handled what they posted.
    [[nodiscard]] bool settled() {
        // The worker count is read before the queue. Once it is zero no worker is left to post, so
        // the empty check after it cannot miss a last record; the other order could see an empty
        // queue just before a worker's final post. qWaitFor keeps the event loop turning meanwhile
        // and gives up with false after 30 seconds.
        return QTest::qWaitFor([this] { return running_workers() == 0 && parts.queue->empty(); }, 30000);
    }
};

// Everything the progress card and the status line show.
struct CardTexts {
    // The values are copies, so a snapshot stays good while the rig goes on changing, and even
    // after the rig it was read from is gone.
    int bar;
    QString headline, timing, stats, status;
    bool operator==(const CardTexts&) const = default;
};

// Takes the snapshot from the base type, so it serves any rig. The bar and the stats line are read
// from their widgets, the other three from the bound texts.
CardTexts card(const CardParts& rig) {
    return {rig.bar.value(), rig.texts.progress.get(), rig.texts.timing.get(), rig.stats.text(),
            rig.texts.status.get()};
}

// The tests compare these strings and not the structs, because QCOMPARE can print two strings when
// they differ. The four texts go into a single arg() call, which fills the places in one pass;
// chained calls would treat something like "%4" inside an earlier text as a place to fill.
QString describe(const CardTexts& texts) {
    return QStringLiteral("bar %1 | %2 | %3 | %4 | %5")
        .arg(texts.bar)
        .arg(texts.headline, texts.timing, texts.stats, texts.status);
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data, with init() before and cleanup() after every row. A test builds a rig on the fixture,
// sets the boxes or tracks a job, posts records to the queue, lets the pump handle them and
// compares the card, the log, the library and the dialogs. Jobs made through downloading() have no
// worker behind them, so their records come from the test itself, marked with job_.
class TestDownloadFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    // The rig is built on the fixture and has to go first. The declaration order gives that on
    // destruction, since members are destroyed in reverse, and cleanup() resets the two in the
    // same order.
    std::unique_ptr<FlowRig> rig_;

    // The dialogs belong to the fixture and not to a rig, so two rigs in one test record their
    // boxes in the same list.
    ScriptedDialogs& dialogs() { return *fx_->dialogs; }
    // Looked at to prove that an attempt saved no settings: the file must not exist afterwards.
    QString settings_file() const { return fx_->path("local/Vexlo Video downloader/settings.json"); }

    // A second call replaces the rig, so a reference from an earlier call must not be used after
    // it. The new rig is complete before the old one is destroyed, which means both exist for a
    // moment on the same fixture.
    FlowRig& make_rig() {
        rig_ = std::make_unique<FlowRig>(*fx_);
        return *rig_;
    }

    // The rig in the state a running download leaves: the given link downloading since now.
    // The job downloading() tracks: its records carry this id.
    quint64 job_ = 0;
    // Tracks a job by hand instead of calling start_download(), so no worker starts, no choices
    // are saved and the card's texts stay as they were. The job is busy from here on and holds a
    // start time, which is why elapsed times read "0 sec". The id from track() goes to job_ for
    // from_job().
    FlowRig& downloading(const QString& link) {
        FlowRig& rig = make_rig();
        const DownloadRequest request{
            link, fx_->path("videos"), "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
        job_ = rig.downloads.track(request, std::make_shared<DownloadHandle>()).id;
        return rig;
    }

private slots:
    // A fresh fixture for every row, so files, history and settings do not carry over. The
    // clipboard belongs to the whole session and not to the fixture, and it is cleared because the
    // preparation for the next link reads it; text left by an earlier row would change the URL box
    // and the status line.
    void init() {
        fx_ = std::make_unique<LibraryFixture>(false); // no tools
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() {
        // Checks the rig held in rig_ alone. A rig that a test keeps as a local is gone by now,
        // and its guard has to be checked in the test if it matters.
        if (rig_)
            QCOMPARE(rig_->parts.guard.failures, QStringList{}); // every record was handled
        rig_.reset();
        fx_.reset();
    }

    // A row's known_id is "abc" exactly where the preview's link equals the trimmed box text, and
    // there no details fetch runs beside the job. Otherwise the id is empty and one fetch is
    // expected.
    void request_from_the_choices_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("preview_url");
        QTest::addColumn<QString>("speed_limit");
        QTest::addColumn<QString>("known_id");
        QTest::addColumn<int>("fetches"); // details fetches started beside the job
        const QString link = "http://127.0.0.1:9/watch?v=abc";
        // The blanks around the link test the trimming: the box text differs from the preview's
        // link until it is trimmed, and the request still has to find the preview's id.
        QTest::newRow("unlimited, previewed") << "  " + link + " "
                                              << "/tmp/out"
                                              << "MP4 Video"
                                              << "Unlimited" << link << ""
                                              << "abc" << 0;
        // The limit is the label's megabits in kilobytes, 125 for each: 2 x 125 gives "250K", and
        // in the rows below 50 gives "6250K" and 10 gives "1250K".
        QTest::newRow("2 Mbps, not previewed") << link << "/tmp/out"
                                               << "MP4 Video"
                                               << "2 Mbps"
                                               << ""
                                               << "250K"
                                               << "" << 1;
        // The preview's link is the box's link with one character more, so a comparison by prefix
        // would wrongly take the preview's id.
        QTest::newRow("50 Mbps, preview of another link") << link << "/tmp/out"
                                                          << "MP3 Audio"
                                                          << "50 Mbps" << link + "x"
                                                          << "6250K"
                                                          << "" << 1;
        // A label outside the known choices gives no limit, the same empty string as "Unlimited";
        // the number in it is not used.
        QTest::newRow("unknown speed label") << link << "/tmp/out"
                                             << "MP4 Video"
                                             << "9 Mbps" << link << ""
                                             << "abc" << 0;
        // A folder of blanks counts as empty and the download goes to the application folder.
        QTest::newRow("empty folder box") << link << "   "
                                          << "MP4 Video"
                                          << "10 Mbps" << link << "1250K"
                                          << "abc" << 0;
    }
    void request_from_the_choices() {
        QFETCH(QString, box);
        QFETCH(QString, folder);
        QFETCH(QString, format);
        QFETCH(QString, speed);
        QFETCH(QString, preview_url);
        QFETCH(QString, speed_limit);
        QFETCH(QString, known_id);
        QFETCH(int, fetches);
        FlowRig& rig = make_rig();
        rig.texts.url.set(box);
        rig.texts.destination.set(folder);
        rig.texts.format.set(format);
        rig.texts.resolution.set("1080p");
        rig.texts.speed.set(speed);
        // The record starts from the rig's present metadata and changes two fields. The id is
        // "abc" in every row, so the link alone decides whether the request may use it.
        PreviewMetadata preview = rig.preview.metadata();
        preview.url = preview_url;
        preview.video_id = "abc";
        rig.flow.take(EngineEvent::metadata(preview));

        // The event loop does not turn between this call and settled(), so records the workers
        // post meanwhile wait in the queue. That is why the checks below can see a busy job and
        // the starting texts although the job is bound to fail.
        rig.flow.start_download();

        const QString link = box.trimmed();
        // The expected fallback has the platform's separators, while a typed folder is passed on
        // trimmed and otherwise as written.
        const QString destination =
            folder.trimmed().isEmpty() ? QDir::toNativeSeparators(fx_->path("app")) : folder.trimmed();
        // The request is optional and dereferenced on the next line, so a start that made none has
        // to fail here.
        QVERIFY(rig.downloads.last_request());
        // The whole struct is compared, so the three trailing fields are pinned as empty too. A
        // field added to DownloadRequest shifts nothing here as long as it comes last, but its
        // default then takes part in the comparison.
        QCOMPARE(*rig.downloads.last_request(),
                 (DownloadRequest{link, destination, format, "1080p", speed_limit, known_id, {}, {}, {}}));
        // The box keeps what was typed. In the row with the blank folder, the application folder
        // goes into the request and is not written back into the box or its text.
        QCOMPARE(rig.texts.destination.get(), folder);
        QCOMPARE(rig.destination_entry->text(), folder);
        QVERIFY(rig.downloads.busy());
        QVERIFY(rig.downloads.newest());
        QVERIFY(!rig.button.isEnabled());
        QCOMPARE(
            describe(card(rig)),
            describe({0, "Preparing the download engine...", "Estimating time remaining...",
                      "Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec", "Downloading..."}));
        QCOMPARE(rig.log.last(), "Starting " + format + " download for " + link);
        // Saved once; what the window saves then: test_window_commands.
        QCOMPARE(rig.choices_saved, 1);

        // The job (and the details fetch when one runs) end at once for want of tools; the
        // running pump shows their boxes.
        QVERIFY(rig.settled());
        // One box for the job and one more for each details fetch, all with the same text: 1 + 0
        // boxes for a previewed link, 1 + 1 for the others. The names come from the platform layer
        // because a tool's file name can differ between systems.
        QCOMPARE(dialogs().texts("error"),
                 QStringList(1 + fetches,
                             "Missing required tools: " + QStringList{platform::tool_file_name("yt-dlp"),
                                                                      platform::tool_file_name("ffmpeg"),
                                                                      platform::tool_file_name("ffprobe"),
                                                                      platform::tool_file_name("ffplay")}
                                                              .join(", ")));
        QVERIFY(!rig.downloads.busy());
    }

    // The second row has both reasons to refuse, a running job and an empty box. It expects no
    // box, so the running job has to be noticed before the empty link is complained about.
    void start_that_does_nothing_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("while a download runs") << true << "http://127.0.0.1:9/v" << QStringList{};
        QTest::newRow("while running, empty box") << true << "" << QStringList{};
        QTest::newRow("empty box") << false << "   " << QStringList{"Paste a YouTube URL first."};
    }
    // Tried twice, as the window's menu entry and button each run it (test_window_commands).
    void start_that_does_nothing() {
        QFETCH(bool, running);
        QFETCH(QString, box);
        QFETCH(QStringList, boxes);
        FlowRig& rig = make_rig();
        // An empty request is enough to make the manager busy. Tracking happens before the
        // snapshots below, so they already hold what the job itself changes.
        if (running)
            rig.downloads.track(DownloadRequest{}, std::make_shared<DownloadHandle>());
        rig.texts.url.set(box);
        // With a line in the log already, the comparison catches a log that was cleared as well as
        // one that grew.
        rig.log << "earlier line";
        const std::optional<DownloadRequest> request_before = rig.downloads.last_request();
        const CardTexts before = card(rig);
        const QStringList log_before = rig.log;

        rig.flow.start_download();
        rig.flow.start_download();

        // Adding the list to itself gives the messages of two attempts: two equal texts for the
        // empty box, and still an empty list for the two rows with a running job.
        QCOMPARE(dialogs().texts("information"), boxes + boxes); // once per attempt
        for (const auto& call : dialogs().calls)
            QCOMPARE(call.title, QString("Vexlo Video downloader"));
        QCOMPARE(describe(card(rig)), describe(before));
        QCOMPARE(rig.log, log_before);
        QCOMPARE(rig.downloads.last_request(), request_before);
        QCOMPARE(rig.downloads.jobs().size(), running ? 1 : 0);
        QCOMPARE(rig.choices_saved, 0);
        QVERIFY(!QFileInfo::exists(settings_file()));
        QCOMPARE(rig.texts.url.get(), box);
        // A worker started by mistake would end in the missing-tools box, but not until the loop
        // turns. Waiting first gives the empty error list below its meaning.
        QVERIFY(rig.settled());
        QCOMPARE(dialogs().texts("error"), QStringList{}); // no job, no details fetch
    }

    // The elapsed part depends on a held start time and the remaining part on a readable ETA, and
    // the rows mix the two. The clock cannot be written into a row, as it depends on the moment of
    // handling, so a row gives {clock} and the seconds to add.
    void progress_texts_data() {
        QTest::addColumn<EngineEvent>("record");
        QTest::addColumn<bool>("started"); // a start time is held
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("timing"); // {clock} is the finishing time
        QTest::addColumn<qint64>("eta_seconds");
        QTest::addColumn<QString>("stats");
        QTest::addColumn<int>("bar");

        // The percentage appears twice: with one decimal in the headline and as a whole number on
        // the bar.
        QTest::newRow("eta 00:35") << progress(42, "12.00MiB", "100.00MiB", "00:35", "1.20MiB/s") << true
                                   << "Downloading... 42.0% complete"
                                   << "Elapsed 0 sec. About 35 sec left, finishes around {clock}."
                                   << qint64(35)
                                   << "Downloaded: 12.00MiB   Total: 100.00MiB\n"
                                      "Speed: 1.20MiB/s   ETA: 00:35   Elapsed: 0 sec"
                                   << 42;
        // Three parts are read as hours, minutes and seconds: 1 x 3600 + 2 x 60 + 3 = 3723. The
        // headline rounds 7.26 to 7.3 while the bar shows 7.
        QTest::newRow("eta over an hour")
            << progress(7.26, "1.00MiB", "~2.00GiB", "1:02:03", "300.00KiB/s") << true
            << "Downloading... 7.3% complete"
            << "Elapsed 0 sec. About 1 hr 2 min 3 sec left, finishes around {clock}." << qint64(3723)
            << "Downloaded: 1.00MiB   Total: ~2.00GiB\n"
               "Speed: 300.00KiB/s   ETA: 1:02:03   Elapsed: 0 sec"
            << 7;
        // Three spellings of an unknown ETA give the same sentence, while the stats line repeats
        // each as it came. The 99.96 separates two conversions: rounded to one decimal the
        // headline reads 100.0%, and the bar drops the fraction and stays at 99.
        for (const char* eta : {"--", "N/A", "Unknown"})
            QTest::newRow(qPrintable(QString("eta ") + eta))
                << progress(99.96, "5.00MiB", "N/A", eta, "Unknown B/s") << true
                << "Downloading... 100.0% complete"
                << "Elapsed 0 sec. Still estimating remaining time." << qint64(0)
                << QString("Downloaded: 5.00MiB   Total: N/A\nSpeed: Unknown B/s   ETA: %1   Elapsed: 0 sec")
                       .arg(eta)
                << 99;
        // An ETA of "00:00" is a known time of zero seconds and not an unknown one, so the text
        // still names a finishing clock, which is the present time. Without a start time the
        // elapsed part is "--" in both places.
        QTest::newRow("no start time held")
            << progress(100, "2.00MiB", "2.00MiB", "00:00", "3.00MiB/s") << false
            << "Downloading... 100.0% complete"
            << "Elapsed --. About 0 sec left, finishes around {clock}." << qint64(0)
            << "Downloaded: 2.00MiB   Total: 2.00MiB\nSpeed: 3.00MiB/s   ETA: 00:00   Elapsed: --" << 100;
        // The record has a kind and no values. The percentage falls back to 0 and each text to
        // "--", and that "--" is then read as an unknown ETA.
        QTest::newRow("record without fields")
            << EngineEvent::named("progress") << false << "Downloading... 0.0% complete"
            << "Elapsed --. Still estimating remaining time." << qint64(0)
            << "Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: --" << 0;
    }
    void progress_texts() {
        QFETCH(EngineEvent, record);
        QFETCH(bool, started);
        QFETCH(QString, headline);
        QFETCH(QString, timing);
        QFETCH(qint64, eta_seconds);
        QFETCH(QString, stats);
        QFETCH(int, bar);
        FlowRig& rig = started ? downloading("http://127.0.0.1:9/v") : make_rig();
        rig.texts.status.set("Downloading...");
        rig.parts.queue->post(record);
        // The expected clock is computed on both sides of the poll, because a minute can turn in
        // between. The text read by the pump lies between the two moments, so it has to match one
        // of them.
        const QString clock_before = clock_in(eta_seconds);
        rig.pump.poll();
        const QString clock_after = clock_in(eta_seconds);

        QCOMPARE(rig.bar.value(), bar);
        QCOMPARE(rig.texts.progress.get(), headline);
        QCOMPARE(rig.stats.text(), stats);
        const QString timing_now = rig.texts.timing.get();
        QVERIFY2(timing_now == QString(timing).replace("{clock}", clock_before) ||
                     timing_now == QString(timing).replace("{clock}", clock_after),
                 qPrintable(timing_now));
        QCOMPARE(rig.texts.status.get(), QString("Downloading..."));
        // Progress leaves the button alone. It is off in the rows that track a job and on in the
        // rows that do not.
        QCOMPARE(rig.button.isEnabled(), !started);
    }

    // The pump folds runs of "progress" records; what the card and the log show must not tell.
    void burst_in_one_poll_matches_handling_each_record_data() {
        QTest::addColumn<QList<EngineEvent>>("records");
        QList<EngineEvent> burst;
        // Neighbouring records differ in every field that changes, so showing the wrong one of a
        // run is visible. Record 61 has 20.3%, "61KiB" and "00:01", since the ETA is i % 60 in two
        // digits; record 300 ends at exactly 100% with "00:00".
        for (int i = 1; i <= 300; ++i)
            burst << progress(i / 3.0, QString("%1KiB").arg(i), "300KiB",
                              QString("00:%1").arg(i % 60, 2, 10, QChar('0')), QString("%1KiB/s").arg(i));
        QTest::newRow("300 progress records") << burst;
        QList<EngineEvent> mixed = burst.mid(0, 5);
        // The log lines and the thumbnail record split the progress records into runs of 5, 3 and
        // 2. The last run jumps ahead to records 101 and 102, so the final card shows values that
        // occur in no earlier run.
        mixed << EngineEvent::log("between") << burst.mid(5, 3) << EngineEvent::log("after")
              << EngineEvent::thumbnail_ready("/nowhere.jpg") << burst.mid(100, 2);
        QTest::newRow("runs broken by other kinds") << mixed;
        QList<EngineEvent> ends_in_error = burst.mid(0, 4);
        // The error sits between 4 and 2 progress records and itself changes the card, so a fold
        // that reached across it would leave other texts than handling in order does.
        ends_in_error << EngineEvent::error("yt-dlp stopped before the download finished.",
                                            ErrorSource::Download)
                      << burst.mid(4, 2);
        QTest::newRow("error between runs") << ends_in_error;
        QList<EngineEvent> run_then_others = burst.mid(10, 3);
        // No progress record follows the run, so its newest one cannot wait for a later one to
        // push it out. It has to be handled before the log line, the error and the completion that
        // stand behind it.
        run_then_others << EngineEvent::log("done") << EngineEvent::error("stopped", ErrorSource::Download)
                        << EngineEvent::complete("", MediaInfo{});
        QTest::newRow("run followed by other kinds only") << run_then_others;
    }
    void burst_in_one_poll_matches_handling_each_record() {
        QFETCH(QList<EngineEvent>, records);
        FlowRig& polled = make_rig();
        // A second rig on the same fixture, kept as a local because make_rig() would destroy the
        // first. It takes the records straight through the flow controller, without its own queue
        // or pump, and so gives the unfolded result to compare with.
        FlowRig one_by_one(*fx_);
        for (const EngineEvent& record : records)
            polled.parts.queue->post(record);
        polled.pump.poll();
        for (const EngineEvent& record : records)
            one_by_one.flow.take(record);
        QVERIFY(polled.parts.queue->empty());

        CardTexts a = card(polled), b = card(one_by_one);
        // The finishing clock is read at handling time; a minute may turn between the two rigs.
        const QRegularExpression clock("finishes around \\d+:\\d\\d [AP]M");
        // Only the clock is masked. The rest of the sentence, with the elapsed and remaining time,
        // still has to agree.
        a.timing.replace(clock, "finishes around <clock>");
        b.timing.replace(clock, "finishes around <clock>");
        QCOMPARE(describe(a), describe(b));
        QCOMPARE(polled.log, one_by_one.log);
        int errors = 0;
        for (const EngineEvent& record : records)
            errors += record.type() == "error" ? 1 : 0;
        // Both rigs write to the fixture's one list of dialogs, so each error record counts twice:
        // the row with one error expects 2 boxes, a row with none expects 0.
        QCOMPARE(dialogs().texts("error").size(), 2 * errors); // each rig showed its boxes
    }

    // Each field of the entry has an order of sources. A probed value comes first, then the
    // preview's value if the preview is for the downloaded link, then the file's name or
    // "Unknown".
    void finish_download_data() {
        QTest::addColumn<QString>("preview_url"); // the current preview's link ("" for none)
        QTest::addColumn<MediaInfo>("info");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QStringList>("entry"); // title, thumbnail, duration, size, type, resolution, id
        const MediaInfo probed{"4.2 MB", "720p", "MP4", "3:05"};
        QTest::newRow("previewed link, probed file")
            << "LINK" << probed << "Clip [abc].mp4"
            << QStringList{
                   "Preview title", "http://127.0.0.1:9/t.jpg", "3:05", "4.2 MB", "MP4", "720p", "abc"};
        // With nothing probed, duration, size and resolution come from the preview, but the type
        // does not: the preview says WEBM, the file ends in .mkv, and the entry says MKV.
        QTest::newRow("previewed link, nothing probed")
            << "LINK" << MediaInfo{} << "Clip [abc].mkv"
            << QStringList{
                   "Preview title", "http://127.0.0.1:9/t.jpg", "4:00", "9.9 MB", "MKV", "1080p", "abc"};
        // A preview of another link gives nothing, so the title is the file name without its
        // extension. The name contains "[abc]", yet the id stays empty because it is not read out
        // of the name.
        QTest::newRow("preview of another link")
            << "LINK-other" << MediaInfo{"", "Audio", "MP3", ""} << "My song [abc].mp3"
            << QStringList{"My song [abc]", "", "Unknown", "Unknown", "MP3", "Audio", ""};
        QTest::newRow("no preview, clip.webm")
            << "" << MediaInfo{} << "clip.webm"
            << QStringList{"clip", "", "Unknown", "Unknown", "WEBM", "Unknown", ""};
        // Without an extension the type is an empty string, while duration, size and resolution
        // become "Unknown". The two are not interchangeable in the comparison.
        QTest::newRow("no extension") << "" << MediaInfo{} << "clip"
                                      << QStringList{"clip", "", "Unknown", "Unknown", "", "Unknown", ""};
    }
    void finish_download() {
        QFETCH(QString, preview_url);
        QFETCH(MediaInfo, info);
        QFETCH(QString, file_name);
        QFETCH(QStringList, entry);
        const QString link = "https://www.youtube.com/watch?v=abc";
        const QString path = fx_->make_file(file_name);
        FlowRig& rig = downloading(link);
        // "LINK" in a row stands for the job's link, put in here: "LINK" gives the very same link
        // and "LINK-other" a different one. An empty column sends no preview at all.
        if (!preview_url.isEmpty())
            rig.flow.take(EngineEvent::metadata(PreviewMetadata{"Preview title",
                                                                "abc",
                                                                "http://127.0.0.1:9/t.jpg",
                                                                "4:00",
                                                                "9.9 MB",
                                                                "WEBM",
                                                                "1080p",
                                                                QString(preview_url).replace("LINK", link),
                                                                0,
                                                                {}}));
        QList<DownloadRecord> old;
        // The library is filled with 100 entries first. The new one goes to the front and the list
        // is held at 100, so "old 0" moves to place 1, "old 98" is last and "old 99" has dropped
        // out.
        for (int i = 0; i < 100; ++i)
            old << DownloadRecord(QString("old %1").arg(i), "u", "/x", "2024-01-01 00:00:00");
        rig.parts.library.reset(old);
        // The box no longer holds the job's link when the job ends. The entry must still carry the
        // link that was downloaded, and the box is emptied all the same, as the job is not a queue
        // item.
        rig.texts.url.set("https://youtu.be/edited-meanwhile");

        // The entry's time has whole seconds, so it can lie just before the moment it was made: an
        // entry made at 10:00:05.7 reads 10:00:05. One second of room on each side keeps the range
        // check from failing on that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        rig.parts.queue->post(EngineEvent::complete(path, info).from_job(job_));
        rig.pump.poll();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const Library& library = rig.parts.library;
        QCOMPARE(library.entries().size(), 100);
        QCOMPARE(library.entries().at(1).title, QString("old 0"));
        QCOMPARE(library.entries().last().title, QString("old 98"));
        const DownloadRecord& made = library.entries().first();
        QCOMPARE((QStringList{made.title, made.thumbnail_url, made.duration_text, made.filesize_text,
                              made.file_type, made.resolution, made.video_id}),
                 entry);
        QCOMPARE(made.url, link);
        QCOMPARE(made.filepath, path);
        QCOMPARE(made.status, QString("Completed"));
        const QDateTime saved_at = QDateTime::fromString(made.downloaded_at, "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(saved_at.isValid() && saved_at >= before && saved_at <= after,
                 qPrintable(made.downloaded_at));
        // The history read back from disk has to equal the list in memory, so the completion saved
        // after adding the entry and after dropping the last one.
        QCOMPARE(rig.parts.storage.load_history(), library.entries());

        QVERIFY(!rig.downloads.busy());
        QVERIFY(rig.button.isEnabled());
        QCOMPARE(rig.bar.value(), 100);
        QCOMPARE(rig.texts.status.get(), "Saved to " + path);
        QCOMPARE(rig.texts.progress.get(), QString("Download complete. Ready for the next video."));
        QCOMPARE(rig.texts.timing.get(), QString("Finished. Paste the next YouTube link when ready."));
        QCOMPARE(rig.log.last(), "Saved file: " + path);
        QCOMPARE(rig.texts.url.get(), QString());
        QCOMPARE(rig.url_entry->text(), QString());
        QVERIFY(rig.preview.metadata().is_empty());
        QCOMPARE(rig.texts.preview_title.get(), QString("Paste another YouTube URL"));
        QCOMPARE(
            rig.texts.preview_meta.get(),
            QString("The URL box is ready for the next video. Click inside it to auto-paste a copied link."));
        // The picture is dereferenced on the next line, so its presence is checked first.
        QVERIFY(rig.parts.images.preview_image);
        QCOMPARE(*rig.parts.images.preview_image,
                 rig.parts.images.placeholder(PictureCache::PREVIEW_SIZE, "Next URL"));
        QCOMPARE(rig.settings.last_used_url, QString()); // untouched by the completion
    }

    // The library window open during a download shows its file once it is saved (the dashboard
    // list beside it: test_window_commands).
    void open_library_window_follows_a_finished_download() {
        const QString path = fx_->make_file("Shown [shown].mp4");
        FlowRig& rig = downloading("https://youtu.be/shown");
        // The actions need callbacks for things a main window would do. None matters to this test,
        // so they do nothing or return empty values; the theme callback has to return a reference
        // that outlives the call.
        EntryActions actions(
            EntryActionParts{rig.parts.library, rig.parts.controller, rig.parts.images, dialogs(),
                             rig.parts.guard, &rig.window, [](const QString&) {}, [] { return QString(); },
                             fx_->path("app"), [](const QString&) {}, []() -> QWidget* { return nullptr; },
                             []() -> const ThemeColors& { return profile_or_fallback("youtube"); }});
        // Declared after the actions it refers to, so it is destroyed before them. It is also a
        // child of the rig's window; as a local it ends first and takes itself off the parent,
        // which then does not delete it a second time.
        LibraryWindow window(&rig.window, rig.parts.library, rig.parts.images, rig.parts.controller, actions,
                             profile_or_fallback("youtube"));
        window.render_cards();
        window.show();
        QCOMPARE(window.results()->model()->rowCount(), 0);

        // After this the test does not ask the window to draw again. The new row has to come from
        // the window following the library by itself.
        rig.parts.queue->post(EngineEvent::complete(path, MediaInfo{}).from_job(job_));
        rig.pump.poll();
        QCOMPARE(window.results()->model()->rowCount(), 1);
        QCOMPARE(window.results()->model()->record(0).filepath, path);
    }

    // A link downloaded without a preview whose details come after the job's completion.
    void details_arriving_after_the_completion() {
        const QString link = "https://youtu.be/late";
        const QString path = fx_->make_file("Late one [late].mp4");
        FlowRig& rig = downloading(link);
        const PreviewMetadata details{"Late one", "late", "", "0:10", "1.0 MB", "MP4", "720p", link, 0, {}};
        // Both records wait in the queue for the same poll and are handled in posting order. The
        // entry is made before the details are known, so it has the file's name as title, no id
        // and an unknown duration.
        rig.parts.queue->post(EngineEvent::complete(path, MediaInfo{}).from_job(job_));
        rig.parts.queue->post(EngineEvent::metadata(details));
        rig.pump.poll();
        const DownloadRecord& made = rig.parts.library.entries().first();
        QCOMPARE((QStringList{made.title, made.video_id, made.duration_text, made.file_type}),
                 (QStringList{"Late one [late]", "", "Unknown", "MP4"}));
        // The details go to the preview although the job is over and the box is empty. They do not
        // put the link back into the box and do not reach back into the entry already made.
        QCOMPARE(rig.preview.metadata(), details);
        QCOMPARE(rig.texts.preview_title.get(), QString("Late one"));
        QCOMPARE(rig.texts.url.get(), QString());
    }

    void completion_without_a_file() {
        const QString link = "https://youtu.be/abc";
        FlowRig& rig = downloading(link);
        rig.texts.url.set(link);
        rig.parts.queue->post(progress(80, "8MiB", "10MiB", "--", "1MiB/s"));
        // An empty path is how a completion says that the file was not found. The job ends, the
        // button comes back and the bar goes to 100, but there is no entry.
        rig.parts.queue->post(EngineEvent::complete("", MediaInfo{}).from_job(job_));
        rig.pump.poll();
        QCOMPARE(rig.texts.status.get(),
                 QString("Download finished, but the saved file could not be located."));
        QCOMPARE(rig.bar.value(), 100);
        QVERIFY(rig.button.isEnabled());
        QVERIFY(!rig.downloads.busy());
        // The headline and the timing keep the last progress record's words, and the link stays in
        // the box; the preparation for the next link belongs to completions with a file.
        QCOMPARE(rig.texts.progress.get(), QString("Downloading... 80.0% complete"));
        QVERIFY(rig.texts.timing.get().endsWith("Still estimating remaining time."));
        QCOMPARE(rig.texts.url.get(), link);
        QVERIFY(rig.parts.library.entries().isEmpty());
        QVERIFY(!rig.log.last().startsWith("Saved file"));
    }

    // yt-dlp saved nothing new (the name was taken): the card goes back to its first texts, the
    // status line says why, and the library gets nothing.
    void a_skipped_download() {
        FlowRig& rig = downloading("https://youtu.be/abc");
        rig.parts.queue->post(progress(40, "4MiB", "10MiB", "--", "1MiB/s"));
        const QString why =
            "Not downloaded: the download folder already holds \u201cclip.mp4\u201d, so yt-dlp did "
            "not download this link again.";
        // The reason travels in the record and comes out unchanged as the status line and as the
        // last log line. Unlike a completion without a file, a skip puts the bar back to 0 and the
        // texts back to their first state, and unlike an error it opens no box.
        rig.parts.queue->post(EngineEvent::skipped(why).from_job(job_));
        rig.pump.poll();
        QCOMPARE(rig.texts.status.get(), why);
        QCOMPARE(rig.texts.progress.get(), QString("Waiting for a download."));
        QCOMPARE(rig.texts.timing.get(), QString("ETA and timing show here."));
        QCOMPARE(rig.bar.value(), 0);
        QVERIFY(!rig.downloads.busy());
        QVERIFY(rig.button.isEnabled());
        QVERIFY(rig.parts.library.entries().isEmpty());
        QCOMPARE(rig.log.last(), why);
        QVERIFY(dialogs().calls.isEmpty());
    }

    // The status depends on the clipboard as well: a link taken over from it replaces "Saved to
    // ..." with its own message, while the other two rows leave the saved path standing.
    void next_link_and_the_clipboard_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("status"); // {path} is the saved file
        const QString done = "https://www.youtube.com/watch?v=done";
        // The blanks and the line break around the copied link test that it is trimmed before it
        // is compared with the finished one. Compared as it is, it would look like a new link.
        QTest::newRow("finished link still copied") << "  " + done + "\n"
                                                    << ""
                                                    << "Clipboard still has the video you just downloaded. "
                                                       "Copy a new YouTube link when you are ready."
                                                    << "Saved to {path}";
        QTest::newRow("another YouTube link") << "https://youtu.be/next"
                                              << "https://youtu.be/next"
                                              << "Copied YouTube link was added to the URL box."
                                              << "Copied URL added from clipboard.";
        QTest::newRow("no link") << "just text"
                                 << ""
                                 << "Clipboard does not currently contain a YouTube link."
                                 << "Saved to {path}";
    }
    // The focus moves into the URL box 50 ms after the completion; being the program's own move, it
    // does not run the clipboard assist again (which would paste and preview the copied link).
    void next_link_and_the_clipboard() {
        QFETCH(QString, clipboard);
        QFETCH(QString, box);
        QFETCH(QString, hint);
        QFETCH(QString, status);
        const QString done = "https://www.youtube.com/watch?v=done";
        const QString path = fx_->make_file("Done [done].mp4");
        FlowRig& rig = downloading(done);
        rig.window.show();
        // A widget can take the keyboard focus only in an active window, so the window is shown
        // and active before any focus is set.
        QApplication::setActiveWindow(&rig.window);
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // The focus starts in the other box, so that its arrival in the URL box after the
        // completion is a real change and not the state from the start.
        rig.destination_entry->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return rig.destination_entry->hasFocus(); }));
        QGuiApplication::clipboard()->setText(clipboard);

        // Called directly, without a record or the pump, so the effects are in place when it
        // returns and check() can run at once.
        rig.downloads.add_saved_file(path, MediaInfo{"1.0 MB", "720p", "MP4", "0:10"});
        // Run twice with the same expectations, once straight after the completion and once after
        // the focus has moved. A clipboard assist set off by the focus would change the hint, the
        // status or the preview in between.
        auto check = [&] {
            QCOMPARE(rig.texts.url.get(), box);
            QCOMPARE(rig.url_entry->text(), box);
            QCOMPARE(rig.texts.clipboard.get(), hint);
            QCOMPARE(rig.texts.status.get(), QString(status).replace("{path}", path));
            QVERIFY(rig.preview.metadata().is_empty());
            QCOMPARE(rig.texts.preview_title.get(), QString("Paste another YouTube URL"));
        };
        check();
        QVERIFY(QTest::qWaitFor([&] { return rig.url_entry->hasFocus(); }, 2000));
        QVERIFY(rig.settled());
        check();
        QCOMPARE(dialogs().texts("error"),
                 QStringList{}); // no preview started (it would fail for want of tools)
        // The settings on disk follow what the preparation left in the box: the copied next link
        // in the row that pasted one, an empty string in the other two.
        QCOMPARE(rig.parts.storage.load_settings(QString()).last_used_url, box);
    }

    // A download that ends without a file leaves the card as it was before any download: no
    // percentage or "Preparing..." stays beside a status line that says it ended. Another job's
    // end leaves the card to the job it shows.
    void card_after_a_download_ends_data() {
        QTest::addColumn<QString>("ending");  // "failure" or "cancel"
        QTest::addColumn<bool>("shown");      // the ending job is the one the card shows
        QTest::addColumn<bool>("progressed"); // a progress record came before the end
        QTest::addColumn<QString>("status");
        QTest::newRow("failure while preparing") << "failure" << true << false << "Download error.";
        QTest::newRow("failure at 26.1%") << "failure" << true << true << "Download error.";
        QTest::newRow("cancel while preparing") << "cancel" << true << false << "Download cancelled.";
        QTest::newRow("cancel at 26.1%") << "cancel" << true << true << "Download cancelled.";
        QTest::newRow("another job's failure") << "failure" << false << true << "Download error.";
    }
    void card_after_a_download_ends() {
        QFETCH(QString, ending);
        QFETCH(bool, shown);
        QFETCH(bool, progressed);
        QFETCH(QString, status);
        FlowRig& rig = make_rig();
        const CardTexts idle = card(rig);
        // Two jobs are allowed at once because the last row needs a second, newer one beside the
        // job that ends.
        rig.downloads.set_downloads_at_once(2);
        // The job under test, and when the card shows another, a newer job beside it.
        const DownloadRequest request{"https://youtu.be/abc",
                                      fx_->path("videos"),
                                      "MP4 Video",
                                      "720p",
                                      QString(),
                                      QString(),
                                      {},
                                      {},
                                      {}};
        const auto ending_handle = std::make_shared<DownloadHandle>();
        rig.downloads.track(request, ending_handle);
        // The handle knows its id after track() has been given it. Without a second job, the job
        // that ends is also the one on the card.
        quint64 shown_job = ending_handle->id();
        if (!shown) {
            DownloadRequest other = request;
            other.url = "https://youtu.be/def";
            // The job tracked last is the one the card shows, so the first job now ends in the
            // background and the progress below is marked with the newer job's id.
            shown_job = rig.downloads.track(other, std::make_shared<DownloadHandle>()).id;
        }
        // What a start puts on the card; then the shown job's progress.
        rig.texts.progress.set("Preparing the download engine...");
        rig.texts.timing.set("Estimating time remaining...");
        rig.texts.status.set("Downloading...");
        if (progressed) {
            rig.parts.queue->post(progress(26.1, "2.61MiB", "10MiB", "00:20", "1MiB/s").from_job(shown_job));
            rig.pump.poll();
            QCOMPARE(rig.texts.progress.get(), QString("Downloading... 26.1% complete"));
        }
        const CardTexts during = card(rig);
        // The card must really have changed before the end. Otherwise "back to idle" would hold
        // without anything having been put back.
        QVERIFY(describe(during) != describe(idle));

        if (ending == "failure") {
            rig.parts.queue->post(
                EngineEvent::error("yt-dlp stopped before the download finished.", ErrorSource::Download)
                    .from_job(ending_handle->id()));
            rig.pump.poll();
            QCOMPARE(dialogs().texts("error").size(), 1);
        } else {
            // The job's worker answers the cancel at once: nothing of it was on the disk.
            std::thread worker([ending_handle] {
                for (int i = 0; i < 2000 && !ending_handle->cancelled(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ending_handle->finish_cancel({}, {});
            });
            // What Tools > "Cancel download" runs (test_cancel_window): the newest job, the one the
            // card shows.
            rig.flow.cancel_download();
            // The thread has to be joined before it leaves scope, as destroying a joinable
            // std::thread terminates the program.
            worker.join();
        }
        QVERIFY(!rig.downloads.job(ending_handle->id()));
        // The status line changes in every row, since it reports any job's end. The rest of the
        // card returns to idle if it showed that job, and otherwise stays at the 26.1% of the
        // other one.
        CardTexts expected = shown ? idle : during;
        expected.status = status;
        QCOMPARE(describe(card(rig)), describe(expected));
    }

    // A queue item's end readies the URL box for the next link only while the box holds that
    // item's link: a link the user previewed meanwhile keeps the box, the card, the preview, its
    // pick and its picture, and the item's thumbnail goes to the library alone.
    void a_queue_item_ends_beside_the_users_preview_data() {
        QTest::addColumn<bool>("box_holds_the_item");
        QTest::newRow("another link in the box") << false;
        QTest::newRow("the item's link in the box") << true;
    }
    void a_queue_item_ends_beside_the_users_preview() {
        QFETCH(bool, box_holds_the_item);
        FlowRig& rig = make_rig();
        const QString queued_link = "https://youtu.be/queued";
        const QString my_link = "https://youtu.be/mine";
        // Each video's thumbnail is in the cache already: the item's blue, the user's red.
        const auto cached = [&](const QString& id, QColor colour) {
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(colour);
            const QString file = rig.parts.storage.cached_thumbnail_path(id);
            QDir().mkpath(QFileInfo(file).path());
            QVERIFY(picture.save(file, "PNG"));
        };
        cached("queued", QColor(0, 0, 255));
        cached("mine", QColor(255, 0, 0));
        QueueItem item;
        item.url = queued_link;
        item.destination = fx_->path("videos");
        item.file_mode = "MP4 Video";
        // The id from the queue is passed to track() as its third argument and ties the job to
        // this item. That tie is what sets its completion apart from a download started from the
        // box.
        const quint64 item_id = rig.downloads.queue().add(item);
        const quint64 job =
            rig.downloads
                .track(DownloadManager::request_for(item), std::make_shared<DownloadHandle>(), item_id)
                .id;
        // The item's details go to the download manager and not through the flow, so the preview
        // does not change. The title "Queued one" in the library later comes from here, as the
        // completion carries only a path.
        rig.downloads.note_metadata(PreviewMetadata{"Queued one",
                                                    "queued",
                                                    "http://127.0.0.1:9/q.jpg",
                                                    "0:10",
                                                    "1.0 MB",
                                                    "MP4",
                                                    "720p",
                                                    queued_link,
                                                    0,
                                                    {}});
        // The user previews a link of their own and picks its formats.
        rig.texts.url.set(box_holds_the_item ? queued_link : my_link);
        const PreviewMetadata mine{
            "My video", "mine", "http://127.0.0.1:9/m.jpg", "1:00", "5.0 MB", "MP4", "1080p", my_link, 0, {}};
        rig.flow.take(EngineEvent::metadata(mine));
        rig.preview.set_format_pick(FormatPick{"137", "140"});
        // Waits for the preview's picture to load. The red pixel then shows that the user's
        // thumbnail is in place before the item ends, which the last comparison of the picture
        // relies on.
        QVERIFY(rig.settled());
        QCOMPARE(rig.parts.images.preview_image->pixelColor(10, 10), QColor(255, 0, 0));
        const QString title = rig.texts.preview_title.get();
        const QString meta = rig.texts.preview_meta.get();

        const QString path = fx_->make_file("Queued one [queued].mp4");
        rig.parts.queue->post(EngineEvent::complete(path, MediaInfo{}).from_job(job));
        rig.pump.poll();
        QVERIFY(rig.settled());
        QCOMPARE(rig.parts.library.entries().size(), 1);
        QCOMPARE(rig.parts.library.entries().first().title, QString("Queued one"));
        QCOMPARE(rig.texts.status.get(), "Saved to " + path);
        // With the item's own link in the box, the end prepares for the next link and the preview
        // is gone. The checks after this block are for the other row, where everything has to
        // stay, so the test stops here.
        if (box_holds_the_item) {
            QCOMPARE(rig.texts.url.get(), QString());
            QVERIFY(rig.preview.metadata().is_empty());
            QCOMPARE(rig.texts.preview_title.get(), QString("Paste another YouTube URL"));
            return;
        }
        QCOMPARE(rig.texts.url.get(), my_link);
        QCOMPARE(rig.preview.metadata(), mine);
        QCOMPARE(rig.preview.pick(), (FormatPick{"137", "140"}));
        QCOMPARE(rig.texts.preview_title.get(), title);
        QCOMPARE(rig.texts.preview_meta.get(), meta);
        QCOMPARE(rig.parts.images.preview_image->pixelColor(10, 10), QColor(255, 0, 0));
        // What the box's link is queued with now.
        const QueueItem next = rig.flow.item_from_box(my_link);
        QCOMPARE(next.title, QString("My video"));
        QCOMPARE(next.pick, (FormatPick{"137", "140"}));
    }

    // A queue item's fetch of details answers its item alone: the details give the item its title
    // and never reach the preview, its pick or the card, here while the user's own preview shows.
    void a_queue_items_details_stay_with_it() {
        FlowRig& rig = make_rig();
        const QString queued_link = "https://youtu.be/queued";
        rig.texts.url.set(queued_link);
        rig.flow.add_to_queue(); // a free slot: it starts at once, and so does the fetch of its details
        QCOMPARE(rig.downloads.jobs().size(), 1);
        // A nonzero item id shows that the job came out of the queue and was not started directly.
        // It is kept to find the item again after the job has ended.
        const quint64 item_id = rig.downloads.jobs().constFirst().item_id;
        QVERIFY(item_id != 0);
        // The user previews a link of their own and picks its formats meanwhile.
        const QString my_link = "https://youtu.be/mine";
        rig.texts.url.set(my_link);
        const PreviewMetadata mine{"My video", "mine", "", "1:00", "5.0 MB", "MP4", "1080p", my_link, 0, {}};
        rig.flow.take(EngineEvent::metadata(mine));
        rig.preview.set_format_pick(FormatPick{"137", "140"});
        const QString title = rig.texts.preview_title.get();
        const QString meta = rig.texts.preview_meta.get();

        // Without tools the job and its fetch have failed by now; the fetch's answer is told
        // instead as the details yt-dlp would have given, under the fetch's ticket.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        // Takes the records out by hand, so they have no effect yet. The test can then pick out
        // the fetch's answer, put another in its place and hand over the rest later.
        QList<EngineEvent> records;
        while (auto record = rig.parts.queue->try_take())
            records << *record;
        // Both the job and the fetch have failed with a record, and their texts do not tell them
        // apart. The manager does, by the request ticket the fetch was started with.
        const auto fetch = std::find_if(records.cbegin(), records.cend(), [&](const EngineEvent& record) {
            return rig.downloads.answers_queue_item(record);
        });
        QVERIFY(fetch != records.cend());
        QCOMPARE(fetch->kind(), EventKind::Error);
        const PreviewMetadata details{"Queued one", "queued", "",          "0:10", "1.0 MB",
                                      "MP4",        "720p",   queued_link, 0,      {}};
        // The made-up details carry the ticket of the failed fetch, and that ticket leads them to
        // the item. Without it they would be a preview like the user's own record above.
        rig.parts.queue->post(EngineEvent::metadata(details).for_request(fetch->request()));
        rig.pump.poll();
        QCOMPARE(rig.downloads.queue().find(item_id)->title, QString("Queued one"));
        // The details are kept with the running job as well, so its library entry could use them,
        // while the user's preview below is unchanged.
        QCOMPARE(rig.downloads.jobs().constFirst().preview, details);
        QCOMPARE(rig.preview.metadata(), mine);
        QCOMPARE(rig.preview.pick(), (FormatPick{"137", "140"}));
        QCOMPARE(rig.texts.preview_title.get(), title);
        QCOMPARE(rig.texts.preview_meta.get(), meta);

        // The job's own failure ends it; the box, the preview and the pick stay.
        const quint64 ticket = fetch->request();
        // Hands over the records held back, apart from the fetch's own failure, whose place the
        // details have taken. Each is offered to hears() just before it is handled, so the answer
        // reflects the records before it.
        for (const EngineEvent& record : records) {
            if (record.request() != ticket && rig.downloads.hears(record))
                rig.flow.take(record);
        }
        QVERIFY(rig.settled());
        QVERIFY(!rig.downloads.busy());
        QVERIFY(rig.downloads.queue().find(item_id)->state == QueueState::Failed);
        QCOMPARE(rig.texts.url.get(), my_link);
        QCOMPARE(rig.preview.metadata(), mine);
        QCOMPARE(rig.preview.pick(), (FormatPick{"137", "140"}));
        QCOMPARE(rig.texts.preview_title.get(), title);
        QVERIFY(!dialogs().texts("error").isEmpty());
        QVERIFY(dialogs().texts("error").first().contains("Missing required tools"));
    }

    void error_record_and_the_lines_behind_it() {
        const QString link = "https://youtu.be/abc";
        // The snapshot is a copy and outlives its rig, which the next line replaces. The card here
        // has seen no download, and that is the state the failure has to restore.
        const CardTexts idle = card(make_rig()); // the card before any download
        FlowRig& rig = downloading(link);
        rig.texts.url.set(link);
        rig.texts.preview_title.set("A previewed title");
        rig.parts.queue->post(progress(30, "3MiB", "10MiB", "--", "1MiB/s"));
        rig.pump.poll();
        const CardTexts before = card(rig);
        QStringList log_at_box_time;
        bool button_enabled_at_box_time = false;
        // Runs at the moment the box is shown and records what the user would see behind it. This
        // proves the order: the error is in the log and the button is back before the box opens,
        // not after it is closed.
        dialogs().on_call = [&](const ScriptedDialogs::Call&) {
            log_at_box_time = rig.log;
            button_enabled_at_box_time = rig.button.isEnabled();
        };
        rig.parts.queue->post(
            EngineEvent::error("ERROR: unable to download video data: HTTP Error 404", ErrorSource::Download)
                .from_job(job_));
        // Two more records in the same poll. They wait behind the box, so they are missing from
        // the log taken at box time and follow it afterwards.
        rig.parts.queue->post(EngineEvent::log("later one"));
        rig.parts.queue->post(EngineEvent::log("later two"));
        rig.pump.poll();

        QCOMPARE(dialogs().calls.size(), 1);
        QCOMPARE(dialogs().calls.first().kind, QString("error"));
        QCOMPARE(dialogs().calls.first().title, QString("Vexlo Video downloader"));
        QCOMPARE(dialogs().calls.first().text,
                 QString("ERROR: unable to download video data: HTTP Error 404"));
        QCOMPARE(log_at_box_time.last(), QString("ERROR: unable to download video data: HTTP Error 404"));
        QVERIFY(button_enabled_at_box_time);
        // Cutting off as many lines as the log had at box time leaves what was added later:
        // exactly these two, in posting order.
        QCOMPARE(rig.log.mid(log_at_box_time.size()), (QStringList{"later one", "later two"}));
        QCOMPARE(rig.texts.status.get(), QString("Download error."));
        // The failed job's progress is gone from the card; only the status line tells of it.
        QVERIFY(before.headline.startsWith("Downloading... 30.0%"));
        // The card returns to its idle texts apart from the status line. The link and the
        // previewed title stay, in contrast to a completed download, which clears them for the
        // next link.
        CardTexts expected = idle;
        expected.status = "Download error.";
        QCOMPARE(describe(card(rig)), describe(expected));
        QVERIFY(!rig.downloads.busy());
        QCOMPARE(rig.texts.url.get(), link);
        QCOMPARE(rig.texts.preview_title.get(), QString("A previewed title"));
        QVERIFY(rig.parts.library.entries().isEmpty());

        // A record without a message, and later progress with no start time held.
        rig.parts.queue->post(EngineEvent::named("error"));
        rig.parts.queue->post(progress(50, "5MiB", "10MiB", "--", "1MiB/s"));
        rig.pump.poll();
        QCOMPARE(dialogs().texts("error").last(), QString("Unexpected error."));
        QCOMPARE(rig.texts.timing.get(), QString("Elapsed --. Still estimating remaining time."));
    }
};

// Provides main() with a QApplication, which the widgets need before the first rig is built. The
// include after it brings in the generated meta-object code; Q_OBJECT in a .cpp file needs it in
// the same file, after the class.
QTEST_MAIN(TestDownloadFlow)
#include "test_download_flow.moc"
