// The progress card, the status line and the log following the downloads' signals, over a download
// manager of its own, plain widgets and no main window.
#include "library_fixture.h"
#include "vexlo/ui/main_window/progress_card.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/widgets/bound_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// Each test emits the download manager's signals by hand, so no download runs, and then reads what
// the card wrote to the plain widgets, the bound texts and the two lists. The widgets and texts
// are members that outlive each card and carry their values from one test to the next, so init
// must bring them back to a known state.
class TestProgressCard : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<LibraryParts> parts_;
    std::unique_ptr<DownloadManager> downloads_;
    QWidget window_;
    QProgressBar bar_;
    QLabel stats_;
    QPushButton button_;
    // init sets status_ back itself and leaves the other two to the card's reset().
    BoundText progress_{PROGRESS_IDLE}, timing_{TIMING_IDLE}, status_{"Ready to download."};
    QStringList log_;
    QList<DownloadRecord> saved_;
    std::unique_ptr<ProgressCard> card_;

    // Every job gets id 7. The endings tests tell the newest job from another by the signal's own
    // flag, not by the id.
    static DownloadManager::Job job(const QString& url) {
        DownloadManager::Job job;
        job.id = 7;
        job.request.url = url;
        job.request.file_mode = "MP4 Video";
        return job;
    }

    // The card as it is before any download.
    void check_idle() {
        // A failing QCOMPARE returns from this helper only, so the caller would run on; call it
        // last or check for failure after it.
        QCOMPARE(bar_.value(), 0);
        QCOMPARE(progress_.get(), PROGRESS_IDLE);
        QCOMPARE(timing_.get(), TIMING_IDLE);
        QCOMPARE(stats_.text(), STATS_IDLE);
    }

private slots:
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        parts_ = std::make_unique<LibraryParts>(*fx_, QList<DownloadRecord>{});
        downloads_ = std::make_unique<DownloadManager>(parts_->controller, parts_->library, parts_->storage);
        // Qt Test runs every function and data row on one object, with init before each row.
        // Without these clears, comparisons of the whole log would also see the lines of earlier
        // rows.
        log_.clear();
        saved_.clear();
        status_.set("Ready to download.");
        // The initializers are positional, so their order must match the fields of
        // ProgressCardParts. The first two lambdas record what the card reports, which is how the
        // tests see its log lines and saved entries.
        card_ = std::make_unique<ProgressCard>(ProgressCardParts{
            *downloads_, &bar_, &stats_, &button_, progress_, timing_, status_,
            [this](const QStringList& lines) { log_ << lines; },
            [this](const DownloadManager::Job&, const DownloadRecord& entry) { saved_ << entry; },
            [] { return false; }, &window_});
        card_->reset();
    }
    void cleanup() {
        // Reverse of the order in init: the card refers to the manager, which was built from the
        // parts, which were built over the fixture.
        card_.reset();
        downloads_.reset();
        parts_.reset();
        fx_.reset();
    }

    void a_job_from_start_to_its_saved_file() {
        const DownloadManager::Job started = job("https://youtu.be/abc");
        // The card reacts before emit returns, so the checks below need no waiting.
        emit downloads_->job_started(started);
        QCOMPARE(bar_.value(), 0);
        QCOMPARE(progress_.get(), QString("Preparing the download engine..."));
        QCOMPARE(timing_.get(), QString("Estimating time remaining..."));
        QCOMPARE(stats_.text(), QString("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec"));
        QCOMPARE(status_.get(), QString("Downloading..."));
        QCOMPARE(log_, QStringList{"Starting MP4 Video download for https://youtu.be/abc"});

        // A record of no running job shows; its empty fields read "--".
        DownloadProgress fields;
        fields.progress = 42.5;
        fields.downloaded = "1.00MiB";
        fields.eta = "00:30";
        emit downloads_->job_progress(0, fields);
        // The bar holds whole numbers, so 42.5 shows as 42, while the text keeps the decimal.
        QCOMPARE(bar_.value(), 42);
        QCOMPARE(progress_.get(), QString("Downloading... 42.5% complete"));
        // Only the start is compared, because the finishing time that follows depends on the
        // clock. The ETA "00:30" reads here as "30 sec".
        QVERIFY2(timing_.get().startsWith("Elapsed --. About 30 sec left, finishes around "),
                 qPrintable(timing_.get()));
        QCOMPARE(stats_.text(),
                 QString("Downloaded: 1.00MiB   Total: --\nSpeed: --   ETA: 00:30   Elapsed: --"));
        fields.eta.clear();
        emit downloads_->job_progress(0, fields);
        QCOMPARE(timing_.get(), QString("Elapsed --. Still estimating remaining time."));

        DownloadRecord entry("Abc", "https://youtu.be/abc", fx_->path("videos/Abc [abc].mp4"),
                             "2026-12-16 10:00:00");
        emit downloads_->job_finished(started, entry, true);
        QCOMPARE(bar_.value(), 100);
        QCOMPARE(status_.get(), "Saved to " + entry.filepath);
        QCOMPARE(progress_.get(), QString("Download complete. Ready for the next video."));
        QCOMPARE(timing_.get(), QString("Finished. Paste the next YouTube link when ready."));
        QCOMPARE(log_.last(), "Saved file: " + entry.filepath);
        QCOMPARE(saved_, QList<DownloadRecord>{entry});

        // A saved file that could not be located: said so, and the URL box is left alone.
        entry.filepath.clear();
        // The same job ends again with an empty path. The saved callback must not run for it, so
        // saved_ stays at the one entry from before.
        emit downloads_->job_finished(started, entry, true);
        QCOMPARE(status_.get(), QString("Download finished, but the saved file could not be located."));
        QCOMPARE(saved_.size(), 1);
    }

    // A failure, a skip and a cancel of the newest job clear the card; another job's leave it.
    void endings_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("newest");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("logged");
        // Makes four rows. A failure or a skip writes its status whether or not the job is the
        // newest.
        for (const bool newest : {true, false}) {
            const char* which = newest ? "newest" : "other";
            QTest::addRow("failed, %s", which)
                << "failed" << newest << "Download error." << QStringList{"Check the link.", "ERROR: gone"};
            QTest::addRow("skipped, %s", which)
                << "skipped" << newest << "Skipped: already there" << QStringList{"Skipped: already there"};
        }
        // The cancel rows are written out because their status differs: when another job is
        // cancelled, the "Busy" set before the signal stays.
        QTest::addRow("cancelled, newest")
            << "cancelled" << true << "Download cancelled."
            << QStringList{"Download cancelled. Removed its partial files: a.mp4.part, a.f137.mp4"};
        QTest::addRow("cancelled, other") << "cancelled" << false << "Busy"
                                          << QStringList{"Download cancelled. Removed its partial files: "
                                                         "a.mp4.part, a.f137.mp4"};
    }
    void endings() {
        QFETCH(QString, ending);
        QFETCH(bool, newest);
        QFETCH(QString, status);
        QFETCH(QStringList, logged);
        DownloadProgress fields;
        // Moves the card away from idle first; otherwise a cleared card and an untouched one would
        // look the same.
        fields.progress = 60;
        emit downloads_->job_progress(0, fields);
        const QString shown = progress_.get();
        status_.set("Busy");
        const DownloadManager::Job ended = job("https://youtu.be/x");
        // Of the three failure strings, the log is expected to hold the hint first and then the
        // error line; the third is not logged.
        if (ending == "failed")
            emit downloads_->job_failed(ended, {"ERROR: gone", "Check the link.", "gone"}, newest);
        else if (ending == "skipped")
            emit downloads_->job_skipped(ended, "Skipped: already there", newest);
        else
            emit downloads_->job_cancelled(
                ended, {true, {fx_->path("a.mp4.part"), fx_->path("a.f137.mp4")}, {}}, newest);
        QCOMPARE(status_.get(), status);
        // The cancel signal carries full paths, but the log names only the files, such as
        // "a.mp4.part".
        QCOMPARE(log_, logged);
        if (newest) {
            check_idle();
        } else {
            QCOMPARE(bar_.value(), 60);
            QCOMPARE(progress_.get(), shown);
        }
    }

    void a_cancel_says_what_it_could_not_remove() {
        emit downloads_->job_cancelled(job("u"), {true, {}, {}}, false);
        emit downloads_->job_cancelled(job("u"), {true, {}, {"/d/a.part"}}, false);
        emit downloads_->job_cancelled(job("u"), {false, {}, {}}, false);
        // One line per signal, in order: nothing left, one file that could not be removed (shown
        // with its full path), and programs still ending. The outer parentheses keep the commas in
        // the braces from splitting the macro's arguments.
        QCOMPARE(log_,
                 (QStringList{"Download cancelled. It had left no partial files.",
                              "Download cancelled. It had left no partial files. Could not remove: /d/a.part",
                              "Download cancelled. It had left no partial files. Its programs are still "
                              "ending; some partial files may remain."}));
    }

    void silence_notices_and_the_button() {
        emit downloads_->job_silent(job("https://youtu.be/quiet"));
        // Read from the manager, so the expected texts follow its interval; whole seconds only.
        const qint64 seconds = downloads_->silence_interval_ms() / 1000;
        QCOMPARE(log_, QStringList{QString("yt-dlp has printed nothing for %1 s; the download goes on: "
                                           "https://youtu.be/quiet")
                                       .arg(seconds)});
        QCOMPARE(status_.get(),
                 QString("No progress for %1 s — Tools > Cancel download stops it.").arg(seconds));
        emit downloads_->notice("Listed 3 videos.", "Queued 3 videos.");
        // The notice's first text goes to the log and its second to the status line.
        QCOMPARE(log_.last(), QString("Listed 3 videos."));
        QCOMPARE(status_.get(), QString("Queued 3 videos."));
        // Disabled first, so that the button can only pass if the card enables it on
        // slots_changed.
        button_.setEnabled(false);
        emit downloads_->slots_changed();
        QCOMPARE(button_.isEnabled(), downloads_->slot_free());
        // No job was really started, so a slot is free; this rules out both sides above agreeing
        // on false.
        QVERIFY(button_.isEnabled());
    }
};

// The macro creates the QApplication before the test object, which the widget members need.
QTEST_MAIN(TestProgressCard)
#include "test_progress_card.moc"
