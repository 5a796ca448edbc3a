// The download flow inside the window: the request a start builds, the download status card's
// texts for each kind of record, the entry a completion makes, and the preparation for the next link.
// The engine folder is empty here, so a start's job and details fetch end at once in a
// "Missing required tools" record and nothing reaches the network.
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

// Drives a real application window through a download and reads back what it shows. Apart from the
// tests of a start itself, no engine runs: a job is registered by hand with the window's
// downloads, and the test plays the engine by posting records to the window's queue, then polling
// once so they are handled on the spot. A record that ends a job carries that job's id, while many
// progress records carry none. The card is compared as a whole, so a text that changes unasked
// fails too. Settings, library and dialogs are fresh for each test run.
Q_DECLARE_METATYPE(vexlo::EngineEvent)

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The figures beside the percentage are passed as ready-made text, in the forms the card repeats,
// such as "12.00MiB" or "~2.00GiB". Only the percentage is a number.
EngineEvent progress(double percent, const QString& downloaded, const QString& total, const QString& eta,
                     const QString& speed) {
    return EngineEvent::progress_update(DownloadProgress{percent, downloaded, total, eta, speed});
}

// The clock time `seconds` from now, written on the 12-hour clock ("9:05 PM").
QString clock_in(qint64 seconds) {
    // Adding the seconds to a full date and time, not to a bare time, lets the result run past
    // midnight before the clock time is taken from it.
    const QTime time = QDateTime::currentDateTime().addSecs(seconds).time();
    // Hours 0 and 12 both leave remainder 0 and are written as 12: 00:05 gives "12:05 AM" and
    // 13:07 gives "1:07 PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? "AM" : "PM");
}

// Everything the download status card and the footer show.
struct CardTexts {
    // The bar holds whole percents, cut and not rounded, so it can lag behind the headline: 99.96
    // gives bar 99 beside "100.0% complete".
    int bar;
    QString headline, timing, stats, status;
    bool operator==(const CardTexts&) const = default;
};

// Two of the five values are read from the widgets and three from the variables behind the texts.
// The values are filled in by position, so their order must stay that of the struct's fields.
CardTexts card(const VexloApp& app) {
    return {app.ui().progress_bar->value(), app.vars().progress_var->get(), app.vars().timing_var->get(),
            app.ui().stats_label->text(), app.vars().status_var->get()};
}

// Puts a card into one line of text, so that a failed comparison prints both cards in full. The
// four texts go in with a single call, which replaces their markers in one pass; a percent sign
// inside a card text is then not taken for a marker.
QString describe(const CardTexts& texts) {
    return QStringLiteral("bar %1 | %2 | %3 | %4 | %5")
        .arg(texts.bar)
        .arg(texts.headline, texts.timing, texts.stats, texts.status);
}

// Empty parts are dropped because the log text ends in a line break; without that, last() would
// give an empty string and not the newest line.
QStringList log_lines(const VexloApp& app) {
    return app.ui().log_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs each private slot as a test, and one with a partner named with "_data" once per row
// of that partner. The members below are rebuilt by init() before each such run, so rows don't see
// each other's files or dialogs.
class TestDownloadFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared by each window a test makes: with two windows open, the recorded calls hold the boxes
    // of both.
    std::shared_ptr<ScriptedDialogs> dialogs_;

    // Windows made within one test share the same folders, so they also share saved settings and
    // history. The engine folder exists but holds no tools.
    std::unique_ptr<VexloApp> make_app() {
        return make_window(dir_->filePath("app"), dialogs_, dir_->filePath("no-engine"));
    }

    // Lies under the LOCALAPPDATA folder that init() sets, so the file is missing until a window
    // of the current test saves its settings.
    QString settings_file() const { return dir_->filePath("local/Vexlo Video downloader/settings.json"); }

    // A window in the state a running download leaves: the given link downloading since now.
    // The job a window made by downloading() waits for: its records carry this id.
    quint64 job_ = 0;
    // Registers a job without going through start_download(), so no worker stands behind the
    // handle and the job lasts until the test posts a record that ends it. The request is stored
    // with an empty speed limit and no known video id.
    std::unique_ptr<VexloApp> downloading(const QString& link) {
        auto app = make_app();
        const DownloadRequest request{link,      dir_->path(), "MP4 Video", "720p", QString(),
                                      QString(), {},           {},          {}};
        // The id is given out when the job is tracked, so it can't be known earlier. Calling this
        // helper again replaces job_, and records for the earlier window's job would then need
        // their id kept elsewhere.
        job_ = app->downloads().track(request, std::make_shared<DownloadHandle>()).id;
        // Tracking alone leaves the button enabled. It is switched off here as a start would do,
        // so that tests can see the end of the job switch it on again.
        app->ui().download_button->setEnabled(false);
        return app;
    }

private slots:
    // Runs before each row, not once for the whole class. Replacing the temporary folder deletes
    // the previous one with its contents.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("no-engine"));
        // Has to be set before a window is made, as the window's settings are kept below this
        // folder. It points into the temporary folder, which keeps the user's own settings out of
        // the test.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
        // A link left on the clipboard by an earlier row could be pasted into the URL box by the
        // clipboard assist and change what this row sees.
        QGuiApplication::clipboard()->clear();
    }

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
        // The blanks around the link must be gone before it is compared with the preview's link;
        // otherwise the known id "abc" would not be found and a details fetch would start.
        QTest::newRow("unlimited, previewed") << "  " + link + " "
                                              << "/tmp/out"
                                              << "MP4 Video"
                                              << "Unlimited" << link << ""
                                              << "abc" << 0;
        // The limit is in thousands of bytes per second while the label counts megabits: 2,000,000
        // bits / 8 = 250,000 bytes, hence "250K". Without a preview the id is unknown, so one
        // details fetch runs beside the job.
        QTest::newRow("2 Mbps, not previewed") << link << "/tmp/out"
                                               << "MP4 Video"
                                               << "2 Mbps"
                                               << ""
                                               << "250K"
                                               << "" << 1;
        // The preview's link is the box's link with one more letter. Links must match exactly, not
        // just at the beginning, for the preview's id to be used. 50 Mbps gives 50,000 / 8 =
        // 6250K.
        QTest::newRow("50 Mbps, preview of another link") << link << "/tmp/out"
                                                          << "MP3 Audio"
                                                          << "50 Mbps" << link + "x"
                                                          << "6250K"
                                                          << "" << 1;
        // A label that isn't among the known choices means no limit. The number in it is not
        // worked out, or 9 Mbps would give 1125K.
        QTest::newRow("unknown speed label") << link << "/tmp/out"
                                             << "MP4 Video"
                                             << "9 Mbps" << link << ""
                                             << "abc" << 0;
        // A box with nothing but blanks counts as empty, so the destination falls back to the app
        // folder. 10 Mbps gives 1250K.
        QTest::newRow("empty folder box") << link << "   "
                                          << "MP4 Video"
                                          << "10 Mbps" << link << "1250K"
                                          << "abc" << 0;
    }
    // Fills the window's variables, starts, and checks in two stages: first what the start does by
    // itself, then what follows once the job has ended for want of tools.
    void request_from_the_choices() {
        QFETCH(QString, box);
        QFETCH(QString, folder);
        QFETCH(QString, format);
        QFETCH(QString, speed);
        QFETCH(QString, preview_url);
        QFETCH(QString, speed_limit);
        QFETCH(QString, known_id);
        QFETCH(int, fetches);
        auto app = make_app();
        app->vars().url_var->set(box);
        app->vars().destination_var->set(folder);
        app->vars().format_var->set(format);
        app->vars().resolution_var->set("1080p");
        app->vars().speed_var->set(speed);
        // Starts from the window's present preview and changes two fields. The id is set in each
        // row, even where the link is empty or another one, so that an expected empty known id
        // shows the link decides and not the mere presence of an id.
        PreviewMetadata preview = app->preview_metadata();
        preview.url = preview_url;
        preview.video_id = "abc";
        app->handle_event(EngineEvent::metadata(preview));

        app->start_download();

        const QString link = box.trimmed();
        // Works out the expected folder by the rule under test: trimmed if there is something in
        // it, otherwise the app folder written with the platform's separators.
        const QString destination =
            folder.trimmed().isEmpty() ? QDir::toNativeSeparators(dir_->filePath("app")) : folder.trimmed();
        // From here to wait_settled() no event loop runs. The record that ends the job needs a
        // poll, so the job still counts as running however fast its worker failed.
        QVERIFY(app->current_download());
        QCOMPARE(*app->current_download(),
                 (DownloadRequest{link, destination, format, "1080p", speed_limit, known_id, {}, {}, {}}));
        // The fallback folder goes into the request and the settings, while the box keeps what the
        // user typed, blanks included.
        QCOMPARE(app->vars().destination_var->get(), folder);
        QCOMPARE(app->ui().destination_entry->text(), folder);
        QVERIFY(app->download_in_progress());
        QVERIFY(app->downloads().newest());
        QVERIFY(!app->ui().download_button->isEnabled());
        // "Elapsed: 0 sec" holds because the check comes within the first second after the start.
        // Keep slow steps out from between the two.
        QCOMPARE(
            describe(card(*app)),
            describe({0, "Preparing the download engine...", "Estimating time remaining...",
                      "Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec", "Downloading..."}));
        QCOMPARE(log_lines(*app).last(), "Starting " + format + " download for " + link);
        // Read back from the disk, which shows that the start itself saves the settings. Saved are
        // the trimmed link, the folder really used, and the speed as its label and not as the
        // limit worked out from it.
        const AppSettings saved = app->storage().load_settings(QString());
        QCOMPARE(saved.last_used_url, link);
        QCOMPARE(saved.speed_label, speed);
        QCOMPARE(saved.download_path, destination);

        // The job (and the details fetch when one runs) end at once for want of tools; the
        // running poll shows their boxes.
        QVERIFY(wait_settled(*app));
        // One box for the job and one more for each details fetch, with the same text. The names
        // come from the platform helper as they differ by system, and their order is part of the
        // text.
        QCOMPARE(dialogs_->texts("error"),
                 QStringList(1 + fetches,
                             "Missing required tools: " + QStringList{platform::tool_file_name("yt-dlp"),
                                                                      platform::tool_file_name("ffmpeg"),
                                                                      platform::tool_file_name("ffprobe"),
                                                                      platform::tool_file_name("ffplay")}
                                                              .join(", ")));
        QVERIFY(!app->download_in_progress());
    }

    void start_that_does_nothing_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("box");
        // The boxes expected from a single attempt; the test makes two attempts and doubles the
        // list.
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("while a download runs") << true << "http://127.0.0.1:9/v" << QStringList{};
        // A running download is noticed before the empty box: the start then stays silent, whereas
        // the same empty box with nothing running brings the message of the next row.
        QTest::newRow("while running, empty box") << true << "" << QStringList{};
        QTest::newRow("empty box") << false << "   " << QStringList{"Paste a YouTube URL first."};
    }
    // Tries both ways to start, the menu entry and the button, and then checks that the card, log,
    // jobs, settings and URL box are as they were.
    void start_that_does_nothing() {
        QFETCH(bool, running);
        QFETCH(QString, box);
        QFETCH(QStringList, boxes);
        auto app = make_app();
        if (running)
            app->downloads().track(DownloadRequest{}, std::make_shared<DownloadHandle>());
        app->vars().url_var->set(box);
        app->append_log("earlier line");
        // Taken after the job is tracked, so that the running download's own request is what must
        // still be there afterwards. With nothing running it is compared in the same way.
        const std::optional<DownloadRequest> request_before = app->current_download();
        const CardTexts before = card(*app);
        const QString log_before = app->ui().log_text->toPlainText();

        QAction* start_entry = menu_entry(app.get(), "Start download", "Tools");
        QVERIFY(start_entry && start_entry->isEnabled());
        start_entry->trigger();
        // The signal is emitted directly, so the handler runs whatever the button's enabled state.
        // The refusal therefore has to come from the start itself.
        emit app->ui().download_button->clicked();

        QCOMPARE(dialogs_->texts("information"), boxes + boxes); // once per attempt
        for (const auto& call : dialogs_->calls)
            QCOMPARE(call.title, QString("Vexlo Video downloader"));
        QCOMPARE(describe(card(*app)), describe(before));
        QCOMPARE(app->ui().log_text->toPlainText(), log_before);
        QCOMPARE(app->current_download(), request_before);
        // In the running rows the one job is the one tracked above; a second would mean that an
        // attempt got through.
        QCOMPARE(app->downloads().jobs().size(), running ? 1 : 0);
        // A start that goes ahead saves the settings, so a missing file shows that both attempts
        // stopped before that step.
        QVERIFY(!QFileInfo::exists(settings_file()));
        QCOMPARE(app->vars().url_var->get(), box);
        // Gives a job or details fetch started by mistake the time to report. With no tools there,
        // it would show up as an error box.
        QVERIFY(wait_settled(*app));
        QCOMPARE(dialogs_->texts("error"), QStringList{}); // no job, no details fetch
    }

    void progress_texts_data() {
        // Carrying a record in a test column needs the metatype declared at the top of the file.
        QTest::addColumn<EngineEvent>("record");
        QTest::addColumn<bool>("started"); // a start time is held
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("timing"); // {clock} is the finishing time
        QTest::addColumn<qint64>("eta_seconds");
        QTest::addColumn<QString>("stats");
        QTest::addColumn<int>("bar");

        // The plain case: "00:35" is read as minutes and seconds, so 35 seconds are left and the
        // finishing clock is the present time plus 35 seconds.
        QTest::newRow("eta 00:35") << progress(42, "12.00MiB", "100.00MiB", "00:35", "1.20MiB/s") << true
                                   << "Downloading... 42.0% complete"
                                   << "Elapsed 0 sec. About 35 sec left, finishes around {clock}."
                                   << qint64(35)
                                   << "Downloaded: 12.00MiB   Total: 100.00MiB\n"
                                      "Speed: 1.20MiB/s   ETA: 00:35   Elapsed: 0 sec"
                                   << 42;
        // Three parts are hours, minutes and seconds: 3600 + 2 * 60 + 3 = 3723. The headline
        // rounds 7.26 to 7.3 while the bar drops the fraction and shows 7.
        QTest::newRow("eta over an hour")
            << progress(7.26, "1.00MiB", "~2.00GiB", "1:02:03", "300.00KiB/s") << true
            << "Downloading... 7.3% complete"
            << "Elapsed 0 sec. About 1 hr 2 min 3 sec left, finishes around {clock}." << qint64(3723)
            << "Downloaded: 1.00MiB   Total: ~2.00GiB\n"
               "Speed: 300.00KiB/s   ETA: 1:02:03   Elapsed: 0 sec"
            << 7;
        // Three words that are no time. The timing line then names no finishing time, but the
        // stats line still repeats the word as it came. 99.96 also parts the headline, rounded to
        // 100.0, from the bar, which stays at 99.
        for (const char* eta : {"--", "N/A", "Unknown"})
            QTest::newRow(qPrintable(QString("eta ") + eta))
                << progress(99.96, "5.00MiB", "N/A", eta, "Unknown B/s") << true
                << "Downloading... 100.0% complete"
                << "Elapsed 0 sec. Still estimating remaining time." << qint64(0)
                << QString("Downloaded: 5.00MiB   Total: N/A\nSpeed: Unknown B/s   ETA: %1   Elapsed: 0 sec")
                       .arg(eta)
                << 99;
        // An ETA of zero is a known time, not a missing one: it still gives "0 sec left" and a
        // finishing clock. Only the elapsed part depends on the start time and becomes "--".
        QTest::newRow("no start time held")
            << progress(100, "2.00MiB", "2.00MiB", "00:00", "3.00MiB/s") << false
            << "Downloading... 100.0% complete"
            << "Elapsed --. About 0 sec left, finishes around {clock}." << qint64(0)
            << "Downloaded: 2.00MiB   Total: 2.00MiB\nSpeed: 3.00MiB/s   ETA: 00:00   Elapsed: --" << 100;
        // Fields that are missing must read as 0 percent and "--", with no finishing time, and not
        // as empty gaps in the texts.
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
        // A tracked job is what provides the start time, so the elapsed part reads "0 sec" with
        // one and "--" without.
        auto app = started ? downloading("http://127.0.0.1:9/v") : make_app();
        // Neither way of making the window sets this text. It is put here so the check at the end
        // can show that progress leaves the status line alone.
        app->vars().status_var->set("Downloading...");
        app->queue()->post(record);
        // The window reads the clock itself during the poll. Taking the expected clock before and
        // after means that one of the two fits even if the minute turns in between.
        const QString clock_before = clock_in(eta_seconds);
        app->poll_events();
        const QString clock_after = clock_in(eta_seconds);

        QCOMPARE(app->ui().progress_bar->value(), bar);
        QCOMPARE(app->vars().progress_var->get(), headline);
        QCOMPARE(app->ui().stats_label->text(), stats);
        const QString timing_now = app->vars().timing_var->get();
        // In rows without the {clock} marker both replacements change nothing, and the two halves
        // compare the same text.
        QVERIFY2(timing_now == QString(timing).replace("{clock}", clock_before) ||
                     timing_now == QString(timing).replace("{clock}", clock_after),
                 qPrintable(timing_now));
        QCOMPARE(app->vars().status_var->get(), QString("Downloading..."));
        // Progress neither enables nor disables the button: it keeps the state the window was made
        // with.
        QCOMPARE(app->ui().download_button->isEnabled(), !started);
    }

    // The poll folds runs of "progress" records; what the window shows must not tell.
    void burst_in_one_poll_matches_handling_each_record_data() {
        QTest::addColumn<QList<EngineEvent>>("records");
        QList<EngineEvent> burst;
        // Each record differs in percentage, amount, ETA and speed, so a card left on the wrong
        // record is noticed. The last one, i = 300, has 100 percent, "300KiB" and "00:00", as 300
        // % 60 is 0.
        for (int i = 1; i <= 300; ++i)
            burst << progress(i / 3.0, QString("%1KiB").arg(i), "300KiB",
                              QString("00:%1").arg(i % 60, 2, 10, QChar('0')), QString("%1KiB/s").arg(i));
        QTest::newRow("300 progress records") << burst;
        // Runs of 5, 3 and 2 progress records with other kinds between them. The last two are i =
        // 101 and 102, so the card must end at 34.0%, and the two log lines must keep their order.
        QList<EngineEvent> mixed = burst.mid(0, 5);
        mixed << EngineEvent::log("between") << burst.mid(5, 3) << EngineEvent::log("after")
              << EngineEvent::thumbnail_ready("/nowhere.jpg") << burst.mid(100, 2);
        QTest::newRow("runs broken by other kinds") << mixed;
        // The run after the error must still reach the card, ending with i = 6 at 2.0%. The run
        // before it may not be joined with it across the error, since the error changes the window
        // in between.
        QList<EngineEvent> ends_in_error = burst.mid(0, 4);
        ends_in_error << EngineEvent::error("yt-dlp stopped before the download finished.",
                                            ErrorSource::Download)
                      << burst.mid(4, 2);
        QTest::newRow("error between runs") << ends_in_error;
        // Nothing of the progress kind follows the run, so its last record, i = 13 at 4.3%, must
        // be shown before the log line is handled and not be held back for a later one.
        QList<EngineEvent> run_then_others = burst.mid(10, 3);
        run_then_others << EngineEvent::log("done") << EngineEvent::error("stopped", ErrorSource::Download)
                        << EngineEvent::complete("", MediaInfo{});
        QTest::newRow("run followed by other kinds only") << run_then_others;
    }
    // The second window is the yardstick: it gets the records one at a time through
    // handle_event(), with no queue and so no folding. Both must end with the same card and the
    // same log.
    void burst_in_one_poll_matches_handling_each_record() {
        QFETCH(QList<EngineEvent>, records);
        auto polled = make_app();
        auto one_by_one = make_app();
        for (const EngineEvent& record : records)
            polled->queue()->post(record);
        polled->poll_events();
        for (const EngineEvent& record : records)
            one_by_one->handle_event(record);
        // One poll has to take in the whole burst; nothing may be left for a later turn.
        QVERIFY(polled->queue()->empty());

        CardTexts a = card(*polled), b = card(*one_by_one);
        // The finishing clock is read at handling time; a minute may turn between the two windows.
        const QRegularExpression clock("finishes around \\d+:\\d\\d [AP]M");
        // Only the clock is masked. The elapsed and remaining times before it are still compared.
        a.timing.replace(clock, "finishes around <clock>");
        b.timing.replace(clock, "finishes around <clock>");
        QCOMPARE(describe(a), describe(b));
        QCOMPARE(polled->ui().log_text->toPlainText(), one_by_one->ui().log_text->toPlainText());
        // Both windows report to the same dialogs object, which is why the expected number of
        // boxes is twice the number of error records.
        int errors = 0;
        for (const EngineEvent& record : records)
            errors += record.type() == "error" ? 1 : 0;
        QCOMPARE(dialogs_->texts("error").size(), 2 * errors); // each window showed its boxes
    }

    void finish_download_data() {
        QTest::addColumn<QString>("preview_url"); // the current preview's link ("" for none)
        QTest::addColumn<MediaInfo>("info");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QStringList>("entry"); // title, thumbnail, duration, size, type, resolution, id
        // The fields are size, resolution, type and duration. The expected entries below list them
        // in another order: duration, size, type, resolution.
        const MediaInfo probed{"4.2 MB", "720p", "MP4", "3:05"};
        // What was probed from the file wins over the preview: 3:05 and not 4:00, 4.2 MB and not
        // 9.9 MB. Title, thumbnail and id still come from the preview. "LINK" stands for the
        // downloaded link and is replaced in the test.
        QTest::newRow("previewed link, probed file")
            << "LINK" << probed << "Clip [abc].mp4"
            << QStringList{
                   "Preview title", "http://127.0.0.1:9/t.jpg", "3:05", "4.2 MB", "MP4", "720p", "abc"};
        // Gaps in the probed values are filled from the preview, except the type: the file's
        // ending says MKV, and that goes before the preview's WEBM.
        QTest::newRow("previewed link, nothing probed")
            << "LINK" << MediaInfo{} << "Clip [abc].mkv"
            << QStringList{
                   "Preview title", "http://127.0.0.1:9/t.jpg", "4:00", "9.9 MB", "MKV", "1080p", "abc"};
        // A preview for another link gives nothing to the entry. The title is then the file's name
        // without its ending, and the id stays empty although "[abc]" stands in the name: it isn't
        // read from there.
        QTest::newRow("preview of another link")
            << "LINK-other" << MediaInfo{"", "Audio", "MP3", ""} << "My song [abc].mp3"
            << QStringList{"My song [abc]", "", "Unknown", "Unknown", "MP3", "Audio", ""};
        QTest::newRow("no preview, clip.webm")
            << "" << MediaInfo{} << "clip.webm"
            << QStringList{"clip", "", "Unknown", "Unknown", "WEBM", "Unknown", ""};
        // With no ending there is nothing to name the type after, so it stays empty, unlike the
        // other missing values, which read "Unknown".
        QTest::newRow("no extension") << "" << MediaInfo{} << "clip"
                                      << QStringList{"clip", "", "Unknown", "Unknown", "", "Unknown", ""};
    }
    // Follows one completion from the posted record to the new library entry, the saved history,
    // the card, and the window made ready for the next link.
    void finish_download() {
        QFETCH(QString, preview_url);
        QFETCH(MediaInfo, info);
        QFETCH(QString, file_name);
        QFETCH(QStringList, entry);
        const QString link = "https://www.youtube.com/watch?v=abc";
        const QString path = dir_->filePath(file_name);
        write_all(path, "media");
        auto app = downloading(link);
        if (!preview_url.isEmpty())
            app->handle_event(
                EngineEvent::metadata(PreviewMetadata{"Preview title",
                                                      "abc",
                                                      "http://127.0.0.1:9/t.jpg",
                                                      "4:00",
                                                      "9.9 MB",
                                                      "WEBM",
                                                      "1080p",
                                                      QString(preview_url).replace("LINK", link),
                                                      0,
                                                      {}}));
        // A hundred entries fill the library to its limit, so adding one must push the oldest,
        // "old 99", off the end.
        QList<DownloadRecord> old;
        for (int i = 0; i < 100; ++i)
            old << DownloadRecord(QString("old %1").arg(i), "u", "/x", "2024-01-01 00:00:00");
        app->library().reset(old);
        // The box is changed after the start. The entry must take its link from the job's request,
        // not from what the box holds when the download ends.
        app->vars().url_var->set("https://youtu.be/edited-meanwhile");

        // The entry's time is written in whole seconds, so a completion at 10:00:00.900 is stored
        // as 10:00:00 and seems to lie before it. A second of room on each side allows for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        app->queue()->post(EngineEvent::complete(path, info).from_job(job_));
        app->poll_events();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(app->library().entries().size(), 100);
        // The new entry goes in front and the old ones keep their order: "old 0" moves to second
        // place and "old 98" is now last.
        QCOMPARE(app->library().entries().at(1).title, QString("old 0"));
        QCOMPARE(app->library().entries().last().title, QString("old 98"));
        const DownloadRecord& made = app->library().entries().first();
        QCOMPARE((QStringList{made.title, made.thumbnail_url, made.duration_text, made.filesize_text,
                              made.file_type, made.resolution, made.video_id}),
                 entry);
        QCOMPARE(made.url, link);
        QCOMPARE(made.filepath, path);
        QCOMPARE(made.status, QString("Completed"));
        const QDateTime saved_at = QDateTime::fromString(made.downloaded_at, "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(saved_at.isValid() && saved_at >= before && saved_at <= after,
                 qPrintable(made.downloaded_at));
        // The history is read back from the disk, which shows that the completion saved it, with
        // the new entry in and the oldest out.
        QCOMPARE(app->storage().load_history(), app->library().entries());

        QVERIFY(!app->download_in_progress());
        QVERIFY(!app->downloads().busy());
        QVERIFY(app->ui().download_button->isEnabled());
        QCOMPARE(app->ui().progress_bar->value(), 100);
        QCOMPARE(app->vars().status_var->get(), "Saved to " + path);
        QCOMPARE(app->vars().progress_var->get(), QString("Download complete. Ready for the next video."));
        QCOMPARE(app->vars().timing_var->get(), QString("Finished. Paste the next YouTube link when ready."));
        QCOMPARE(log_lines(*app).last(), "Saved file: " + path);
        // From here on the checks concern the next link: the edited text is cleared from the box
        // and the finished link's preview is replaced by the invitation texts and a placeholder
        // picture.
        QCOMPARE(app->vars().url_var->get(), QString());
        QCOMPARE(app->ui().url_entry->text(), QString());
        QVERIFY(app->preview_metadata().is_empty());
        QCOMPARE(app->vars().preview_title_var->get(), QString("Paste another YouTube URL"));
        QCOMPARE(
            app->vars().preview_meta_var->get(),
            QString("The URL box is ready for the next video. Click inside it to auto-paste a copied link."));
        QVERIFY(app->images().preview_image);
        QCOMPARE(*app->images().preview_image,
                 app->make_placeholder(VexloApp::PREVIEW_IMAGE_SIZE, "Next URL"));
        QCOMPARE(app->settings().last_used_url, QString()); // untouched by the completion
    }

    // The library window open during a download shows its file once it is saved, as the
    // dashboard does; closing it leaves the dashboard following the library alone.
    void open_library_window_follows_a_finished_download() {
        const QString path = dir_->filePath("Shown [shown].mp4");
        write_all(path, "media");
        auto app = downloading("https://youtu.be/shown");
        app->open_library_page();
        auto* window = qobject_cast<LibraryWindow*>(app->library_window());
        QVERIFY(window);
        // Zero rows before the completion, so the single row afterwards can only come from it.
        QCOMPARE(window->results()->model()->rowCount(), 0);

        app->queue()->post(EngineEvent::complete(path, MediaInfo{}).from_job(job_));
        app->poll_events();
        // The window was opened before the entry existed and isn't reopened or refreshed by the
        // test, so it has to follow the library by itself.
        QCOMPARE(window->results()->model()->rowCount(), 1);
        QCOMPARE(window->results()->model()->record(0).filepath, path);
        QCOMPARE(app->ui().history_list->model()->rowCount(), 1);

        window->close();
        // The window does not have to be gone as soon as close() returns; the event loop is run
        // until the app no longer holds one.
        QVERIFY(QTest::qWaitFor([&] { return !app->library_window(); }));
        // Changes the library with the window gone. The dashboard must still lose its row, and
        // nothing may be passed on to the closed window.
        app->library().remove(app->library().id_at(0));
        QCOMPARE(app->ui().history_list->model()->rowCount(), 0);
    }

    // A link downloaded without a preview whose details come after the job's completion.
    void details_arriving_after_the_completion() {
        const QString link = "https://youtu.be/late";
        const QString path = dir_->filePath("Late one [late].mp4");
        write_all(path, "media");
        auto app = downloading(link);
        const PreviewMetadata details{"Late one", "late", "", "0:10", "1.0 MB", "MP4", "720p", link, 0, {}};
        // Both records are handled in the same poll, in the order they were posted: the entry is
        // made and the window cleared before the details arrive.
        app->queue()->post(EngineEvent::complete(path, MediaInfo{}).from_job(job_));
        app->queue()->post(EngineEvent::metadata(details));
        app->poll_events();
        const DownloadRecord& made = app->library().entries().first();
        // The entry keeps what was known at completion: the title from the file's name, no id and
        // an unknown duration. Later details don't go back and fill it in.
        QCOMPARE((QStringList{made.title, made.video_id, made.duration_text, made.file_type}),
                 (QStringList{"Late one [late]", "", "Unknown", "MP4"}));
        // The details are still shown as the current preview, though the URL box has been emptied
        // by the completion.
        QCOMPARE(app->preview_metadata(), details);
        QCOMPARE(app->vars().preview_title_var->get(), QString("Late one"));
        QCOMPARE(app->vars().url_var->get(), QString());
    }

    // An empty path means that the download ended but its file wasn't found. The job is over and
    // the button is free again, yet no entry is made and the window isn't prepared for the next
    // link.
    void completion_without_a_file() {
        const QString link = "https://youtu.be/abc";
        auto app = downloading(link);
        app->vars().url_var->set(link);
        app->queue()->post(progress(80, "8MiB", "10MiB", "--", "1MiB/s"));
        app->queue()->post(EngineEvent::complete("", MediaInfo{}).from_job(job_));
        app->poll_events();
        QCOMPARE(app->vars().status_var->get(),
                 QString("Download finished, but the saved file could not be located."));
        // The bar goes to 100 while the headline and timing line stay at the last progress, 80.0%.
        // The status line alone tells how it ended.
        QCOMPARE(app->ui().progress_bar->value(), 100);
        QVERIFY(app->ui().download_button->isEnabled());
        QVERIFY(!app->download_in_progress());
        QCOMPARE(app->vars().progress_var->get(), QString("Downloading... 80.0% complete"));
        // Just the end is compared, because the elapsed seconds at the beginning depend on how
        // fast the test runs.
        QVERIFY(app->vars().timing_var->get().endsWith("Still estimating remaining time."));
        // The link stays in the box, unlike after a completion with a file.
        QCOMPARE(app->vars().url_var->get(), link);
        QVERIFY(app->library().entries().isEmpty());
        QVERIFY(!log_lines(*app).last().startsWith("Saved file"));
    }

    // yt-dlp saved nothing new (the name was taken): the card goes back to its first texts, the
    // status line says why, and the library gets nothing.
    void a_skipped_download() {
        const QString link = "https://youtu.be/abc";
        auto app = downloading(link);
        // Moves the card away from its first texts, so that the checks below prove it was put back
        // and not merely never changed.
        app->queue()->post(progress(40, "4MiB", "10MiB", "--", "1MiB/s"));
        const QString why =
            "Not downloaded: the download folder already holds \u201cclip.mp4\u201d, so yt-dlp did "
            "not download this link again.";
        app->queue()->post(EngineEvent::skipped(why).from_job(job_));
        app->poll_events();
        // The record's message is used word for word, both here and as the last line of the log.
        QCOMPARE(app->vars().status_var->get(), why);
        QCOMPARE(app->vars().progress_var->get(), QString("Waiting for a download."));
        QCOMPARE(app->vars().timing_var->get(), QString("ETA and timing show here."));
        QCOMPARE(app->ui().progress_bar->value(), 0);
        QVERIFY(!app->download_in_progress());
        QVERIFY(app->ui().download_button->isEnabled());
        QVERIFY(app->library().entries().isEmpty());
        QCOMPARE(log_lines(*app).last(), why);
        // A skip is not an error: no box of either kind may open.
        QVERIFY(dialogs_->calls.isEmpty());
    }

    void next_link_and_the_clipboard_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("status"); // {path} is the saved file
        const QString done = "https://www.youtube.com/watch?v=done";
        // The blanks and line break around the copied link must not hide that it is the one just
        // downloaded. It is not pasted again, and the hint says why.
        QTest::newRow("finished link still copied") << "  " + done + "\n"
                                                    << ""
                                                    << "Clipboard still has the video you just downloaded. "
                                                       "Copy a new YouTube link when you are ready."
                                                    << "Saved to {path}";
        // A different link is taken at once. Its status text replaces "Saved to ...", which the
        // other two rows keep.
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
        const QString path = dir_->filePath("Done [done].mp4");
        write_all(path, "media");
        auto app = downloading(done);
        // Keyboard focus is only given in a window that is shown and active, so the test waits for
        // that before relying on it.
        app->show();
        QApplication::setActiveWindow(app.get());
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        // Puts the focus somewhere else first. If the URL box already had it, the later wait would
        // succeed without the program having moved anything.
        app->ui().destination_entry->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return app->ui().destination_entry->hasFocus(); }));
        QGuiApplication::clipboard()->setText(clipboard);

        // Called directly, without a record or a poll, so the first check sees the state before
        // the delayed focus move.
        app->finish_download(path, MediaInfo{"1.0 MB", "720p", "MP4", "0:10"});
        // Run once before and once after the focus move; both must see the same. A failed
        // comparison here leaves only the lambda: the test is marked as failed but goes on.
        auto check = [&] {
            QCOMPARE(app->vars().url_var->get(), box);
            QCOMPARE(app->ui().url_entry->text(), box);
            QCOMPARE(app->vars().clipboard_var->get(), hint);
            QCOMPARE(app->vars().status_var->get(), QString(status).replace("{path}", path));
            QVERIFY(app->preview_metadata().is_empty());
            QCOMPARE(app->vars().preview_title_var->get(), QString("Paste another YouTube URL"));
        };
        check();
        // Waits far longer than the delay of the move, so a slow machine doesn't fail the test.
        QVERIFY(QTest::qWaitFor([&] { return app->ui().url_entry->hasFocus(); }, 2000));
        QVERIFY(wait_settled(*app));
        check();
        QCOMPARE(dialogs_->texts("error"),
                 QStringList{}); // no preview started (it would fail for want of tools)
        // The settings on the disk follow the box: the pasted link when there was one, otherwise
        // empty, and not the link just downloaded.
        QCOMPARE(app->storage().load_settings(QString()).last_used_url, box);
    }

    void clearing_the_log() {
        auto app = make_app();
        app->append_log("one");
        app->append_log("two");
        // The log of a new window already holds one line of its own, so the added lines begin at
        // the second.
        QCOMPARE(log_lines(*app).mid(1), (QStringList{"one", "two"}));
        app->clear_progress_log();
        // Clearing brings back the introductory line and does not leave the log empty.
        QCOMPARE(app->ui().log_text->toPlainText(), QString("Progress messages from yt-dlp appear here.\n"));
        QVERIFY(app->ui().log_text->isReadOnly());
        QCOMPARE(app->vars().status_var->get(), QString("Cleared the progress log."));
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
        auto app = make_app();
        // Taken before a job exists; this is the state a failed or cancelled download must bring
        // back.
        const CardTexts idle = card(*app);
        // Makes room for a second job beside the first, which the row with another job's failure
        // needs.
        app->downloads().set_downloads_at_once(2);
        // The job under test, and when the card shows another, a newer job beside it.
        const DownloadRequest request{
            "https://youtu.be/abc", dir_->path(), "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
        const auto ending_handle = std::make_shared<DownloadHandle>();
        app->downloads().track(request, ending_handle);
        // The handle learns its id when it is tracked, so it can be asked only after that call.
        quint64 shown_job = ending_handle->id();
        if (!shown) {
            DownloadRequest other = request;
            other.url = "https://youtu.be/def";
            shown_job = app->downloads().track(other, std::make_shared<DownloadHandle>()).id;
        }
        // What a start puts on the card; then the shown job's progress.
        app->vars().progress_var->set("Preparing the download engine...");
        // These texts are written by hand because tracking a job doesn't touch the card. Without
        // them the rows that end while preparing would have nothing to reset.
        app->vars().timing_var->set("Estimating time remaining...");
        app->vars().status_var->set("Downloading...");
        if (progressed) {
            // Carries the id of the job on the card, which is not the ending job in the last row.
            app->queue()->post(progress(26.1, "2.61MiB", "10MiB", "00:20", "1MiB/s").from_job(shown_job));
            app->poll_events();
            QCOMPARE(app->vars().progress_var->get(), QString("Downloading... 26.1% complete"));
        }
        const CardTexts during = card(*app);
        // Guards the comparison at the end: if the card were still idle here, a reset that never
        // happened would go unnoticed.
        QVERIFY(describe(during) != describe(idle));

        if (ending == "failure") {
            app->queue()->post(
                EngineEvent::error("yt-dlp stopped before the download finished.", ErrorSource::Download)
                    .from_job(ending_handle->id()));
            app->poll_events();
            QCOMPARE(dialogs_->texts("error").size(), 1);
        } else {
            // The job's worker answers the cancel at once: nothing of it was on the disk.
            std::thread worker([ending_handle] {
                // Waits for the cancel for at most 2000 * 5 ms = 10 seconds, so a request that
                // never comes can't keep join() waiting for good. The handle is captured by value
                // and thus outlives the loop.
                for (int i = 0; i < 2000 && !ending_handle->cancelled(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ending_handle->finish_cancel({}, {});
            });
            QVERIFY(trigger_menu_entry(app.get(), "Cancel download",
                                       "Tools")); // the newest job: the one the card shows
            worker.join();
        }
        QVERIFY(!app->downloads().job(ending_handle->id()));
        // If the card shows the ending job, all but the status line goes back to idle. If it shows
        // another job, that job's progress stays as it was, and again only the status line
        // changes.
        CardTexts expected = shown ? idle : during;
        expected.status = status;
        QCOMPARE(describe(card(*app)), describe(expected));
    }

    void error_record_and_the_lines_behind_it() {
        const QString link = "https://youtu.be/abc";
        auto app = downloading(link);
        // Comes from a second window, made just for this, because the first already has a running
        // job.
        const CardTexts idle = card(*make_app()); // a window's card before any download
        app->vars().url_var->set(link);
        app->vars().preview_title_var->set("A previewed title");
        app->queue()->post(progress(30, "3MiB", "10MiB", "--", "1MiB/s"));
        app->poll_events();
        const CardTexts before = card(*app);
        QStringList log_at_box_time;
        bool button_enabled_at_box_time = false;
        // Runs at the moment a box is asked for and notes the log and the button as they are then.
        // That is how the test can tell what was done before the box and what only after it.
        dialogs_->on_call = [&](const ScriptedDialogs::Call&) {
            log_at_box_time = log_lines(*app);
            button_enabled_at_box_time = app->ui().download_button->isEnabled();
        };
        app->queue()->post(
            EngineEvent::error("ERROR: unable to download video data: HTTP Error 404", ErrorSource::Download)
                .from_job(job_));
        // Posted behind the error and so waiting in the same poll while the box is shown.
        app->queue()->post(EngineEvent::log("later one"));
        app->queue()->post(EngineEvent::log("later two"));
        app->poll_events();

        QCOMPARE(dialogs_->calls.size(), 1);
        QCOMPARE(dialogs_->calls.first().kind, QString("error"));
        QCOMPARE(dialogs_->calls.first().title, QString("Vexlo Video downloader"));
        QCOMPARE(dialogs_->calls.first().text,
                 QString("ERROR: unable to download video data: HTTP Error 404"));
        // The error is already the last line when the box opens, so it was logged first, and
        // neither of the lines behind it has been handled yet. The button is free by then too.
        QCOMPARE(log_at_box_time.last(), QString("ERROR: unable to download video data: HTTP Error 404"));
        QVERIFY(button_enabled_at_box_time);
        // Skipping as many lines as there were at box time leaves what was added afterwards: the
        // two later lines, in order and with nothing between them.
        QCOMPARE(log_lines(*app).mid(log_at_box_time.size()), (QStringList{"later one", "later two"}));
        QCOMPARE(app->vars().status_var->get(), QString("Download error."));
        // The failed job's progress is gone from the card; only the status line tells of it.
        QVERIFY(before.headline.startsWith("Downloading... 30.0%"));
        CardTexts expected = idle;
        expected.status = "Download error.";
        QCOMPARE(describe(card(*app)), describe(expected));
        QVERIFY(!app->download_in_progress());
        QVERIFY(!app->downloads().busy());
        // After a failure the link and the preview title stay, in contrast to a completion with a
        // file, which clears both for the next video.
        QCOMPARE(app->vars().url_var->get(), link);
        QCOMPARE(app->vars().preview_title_var->get(), QString("A previewed title"));
        QVERIFY(app->library().entries().isEmpty());

        // A record without a message, and later progress with no start time held.
        app->queue()->post(EngineEvent::named("error"));
        // The job has ended and its start time with it, so progress that still comes in is shown
        // with "Elapsed --" and does not count on from the failed download.
        app->queue()->post(progress(50, "5MiB", "10MiB", "--", "1MiB/s"));
        app->poll_events();
        QCOMPARE(dialogs_->texts("error").last(), QString("Unexpected error."));
        QCOMPARE(app->vars().timing_var->get(), QString("Elapsed --. Still estimating remaining time."));
    }
};

// Supplies main() with the application object that widgets need. The moc file included after it
// holds the generated code for the class above, which is needed because the class is defined in a
// .cpp file and not in a header.
QTEST_MAIN(TestDownloadFlow)
#include "test_download_flow.moc"
