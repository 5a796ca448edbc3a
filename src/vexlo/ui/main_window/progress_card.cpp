/*
 * Translates the download manager's signals into the progress card, the status line, the log and
 * desktop notices. The constructor makes all the connections, and each signal leads to a short
 * handler or to one of the show_ methods. Progress, skips, failures and cancellations change the
 * bar and its texts only when they concern the newest job, while the log and most status messages
 * are written for the others too. Nothing here starts or stops a download; the manager is only
 * asked for its state.
 */
#include "vexlo/ui/main_window/progress_card.h"

#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/desktop_notice.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/widgets/bound_text.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace vexlo {

namespace {

// A progress field the record left empty shows as "--".
QString or_dashes(const QString& field) {
    return field.isEmpty() ? QStringLiteral("--") : field;
}

} // namespace

ProgressCard::ProgressCard(ProgressCardParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    DownloadManager* downloads = &parts_.downloads;
    // The free slot is looked up anew at each signal, so the button needs no count of its own.
    connect(downloads, &DownloadManager::slots_changed, this,
            [this] { parts_.download_button->setEnabled(parts_.downloads.slot_free()); });
    // No test for the newest job is needed here: a job that has just started takes the card over
    // from the one before.
    connect(downloads, &DownloadManager::job_started, this, [this](const DownloadManager::Job& job) {
        parts_.progress_bar->setValue(0);
        parts_.progress_var.set(QStringLiteral("Preparing the download engine..."));
        parts_.timing_var.set(QStringLiteral("Estimating time remaining..."));
        parts_.stats_label->setText(
            QStringLiteral("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec"));
        parts_.status_var.set(QStringLiteral("Downloading..."));
        // Both values go into one arg() call, which fills the markers in a single pass, so percent
        // escapes in the link are not taken for markers.
        log(QStringLiteral("Starting %1 download for %2").arg(job.request.file_mode, job.request.url));
    });
    connect(downloads, &DownloadManager::job_progress, this, &ProgressCard::show_progress);
    connect(downloads, &DownloadManager::job_finished, this,
            [this](const DownloadManager::Job& job, const DownloadRecord& entry, bool) {
                show_saved(job, entry);
            });
    connect(downloads, &DownloadManager::job_skipped, this,
            [this](const DownloadManager::Job&, const QString& message, bool newest) {
                if (newest)
                    reset();
                // reset() leaves the status line alone, so the message is written for an older job
                // as well, whose card must stay as it is.
                parts_.status_var.set(message);
                log(message);
            });
    connect(downloads, &DownloadManager::job_failed, this,
            [this](const DownloadManager::Job& job, const DownloadManager::Failure& failure, bool newest) {
                // The card follows the job started last; another job's failure leaves it as it is.
                if (newest)
                    reset();
                parts_.status_var.set(QStringLiteral("Download error."));
                // A job started without a loaded preview has no title; its link names it in the
                // notice instead.
                const QString name = job.preview.title.isEmpty() ? job.request.url : job.preview.title;
                notify_end(QStringLiteral("Download failed"), name + QLatin1Char('\n') + failure.reason);
                log_failure(failure.hint, failure.message);
            });
    connect(downloads, &DownloadManager::job_cancelled, this,
            [this](const DownloadManager::Job&, const DownloadHandle::CancelOutcome& outcome, bool newest) {
                show_cancelled(outcome, newest);
            });
    connect(downloads, &DownloadManager::job_silent, this, [this](const DownloadManager::Job& job) {
        // Whole seconds, rounded down: an interval of 90500 ms reads as 90 s.
        const qint64 seconds = parts_.downloads.silence_interval_ms() / 1000;
        log(QStringLiteral("yt-dlp has printed nothing for %1 s; the download goes on: %2")
                .arg(seconds)
                .arg(job.request.url));
        parts_.status_var.set(
            QStringLiteral("No progress for %1 s — Tools > Cancel download stops it.").arg(seconds));
    });
    connect(downloads, &DownloadManager::notice, this, [this](const QString& line, const QString& status) {
        log(line);
        parts_.status_var.set(status);
    });
}

// `card` tells whether the cancelled job is the one on the card. The log line is written in either
// case, so cancelling an older job shows there only.
void ProgressCard::show_cancelled(const DownloadHandle::CancelOutcome& outcome, bool card) {
    if (card) {
        reset();
        parts_.status_var.set(QStringLiteral("Download cancelled."));
    }
    QStringList names;
    for (const QString& path : outcome.removed)
        names << QFileInfo(path).fileName();
    QString line = names.isEmpty() ? QStringLiteral("Download cancelled. It had left no partial files.")
                                   : QStringLiteral("Download cancelled. Removed its partial files: %1")
                                         .arg(names.join(QStringLiteral(", ")));
    // Files that could not be removed take precedence: when there are some, the note about
    // programs still ending is left out. With a.part removed and b.part kept, the line names
    // a.part first and then ends in "Could not remove: b.part".
    if (!outcome.kept.isEmpty())
        line += QStringLiteral(" Could not remove: %1").arg(outcome.kept.join(QStringLiteral(", ")));
    else if (!outcome.done)
        line += QStringLiteral(" Its programs are still ending; some partial files may remain.");
    log(line);
}

// The status line and the download button are not part of the reset: callers write their own
// status, and slots_changed drives the button.
void ProgressCard::reset() {
    parts_.progress_bar->setValue(0);
    parts_.progress_var.set(PROGRESS_IDLE);
    parts_.timing_var.set(TIMING_IDLE);
    parts_.stats_label->setText(STATS_IDLE);
}

void ProgressCard::show_progress(quint64 job_id, const DownloadProgress& fields) {
    // The card follows the job started last; the others show in the queue window.
    const DownloadManager::Job* job = parts_.downloads.job(job_id);
    const DownloadManager::Job* shown = parts_.downloads.newest();
    // Only a known job other than the newest is turned away. With jobs 4 and 5 running, records of
    // 4 stop here; a record whose job the manager no longer knows still reaches the card.
    if (job && job != shown)
        return;
    const double percent = fields.progress;
    const QString eta_text = or_dashes(fields.eta);
    const std::optional<long long> eta = parse_eta_seconds(eta_text);
    // Stays unset when the manager has no newest job; humanize_seconds() takes the unset value and
    // supplies the text for it.
    std::optional<double> elapsed;
    if (shown)
        elapsed = shown->started.elapsed() / 1000.0;
    const QString elapsed_text = humanize_seconds(elapsed);

    // The cast cuts the fraction off, so at 99.9 the bar stands at 99 while the text says 99.9%.
    parts_.progress_bar->setValue(static_cast<int>(percent));
    parts_.progress_var.set(QStringLiteral("Downloading... %1% complete").arg(percent, 0, 'f', 1));
    if (!eta) {
        parts_.timing_var.set(
            QStringLiteral("Elapsed %1. Still estimating remaining time.").arg(elapsed_text));
    } else {
        // The finish time is the present moment plus the remaining seconds: at 23:50 with 1200 s
        // left it is 00:10, shown as 12:10 AM. The date is not shown.
        const QDateTime finish = QDateTime::currentDateTime().addSecs(*eta);
        // The C locale keeps AM and PM in English whatever the system language is.
        const QString clock = QLocale::c().toString(finish.time(), QStringLiteral("h:mm AP"));
        parts_.timing_var.set(QStringLiteral("Elapsed %1. About %2 left, finishes around %3.")
                                  .arg(elapsed_text, humanize_seconds(static_cast<double>(*eta)), clock));
    }
    parts_.stats_label->setText(
        QStringLiteral("Downloaded: %1   Total: %2\nSpeed: %3   ETA: %4   Elapsed: %5")
            .arg(or_dashes(fields.downloaded), or_dashes(fields.total), or_dashes(fields.speed), eta_text,
                 elapsed_text));
}

void ProgressCard::log_failure(const QString& hint, const QString& message) {
    // A failure of a known kind gets a line above yt-dlp's text that says what to do about it.
    if (hint.isEmpty())
        log(message);
    else
        parts_.log({hint, message});
}

void ProgressCard::show_saved(const DownloadManager::Job& job, const DownloadRecord& entry) {
    parts_.progress_bar->setValue(100);
    // Without a path there is no file to report, so saved() is not called and no notice appears;
    // the bar is full all the same.
    if (entry.filepath.isEmpty()) {
        parts_.status_var.set(QStringLiteral("Download finished, but the saved file could not be located."));
        return;
    }
    const QString& file_path = entry.filepath;
    parts_.status_var.set(QStringLiteral("Saved to %1").arg(file_path));
    parts_.progress_var.set(QStringLiteral("Download complete. Ready for the next video."));
    parts_.timing_var.set(QStringLiteral("Finished. Paste the next YouTube link when ready."));
    log(QStringLiteral("Saved file: %1").arg(file_path));
    // Called after the card's own texts are written, so a status line set by the callback is not
    // overwritten here.
    parts_.saved(job, entry);
    notify_end(QStringLiteral("Download finished"), QFileInfo(file_path).fileName());
}

void ProgressCard::notify_end(const QString& summary, const QString& body) {
    // Asked at the end of each job, so a changed preference counts for downloads already running.
    if (!parts_.notify())
        return;
    // The user is in front of the program when its active window is the main window or one it
    // owns (a pop-up, a message box); then the window itself shows how the download ended.
    if (!parts_.window->isMinimized()) {
        // Climbs from the active window through its parents: a message box over the main window
        // reaches it in one step and suppresses the notice. When another program is in front,
        // activeWindow() is null, the loop does not run and the notice is shown.
        for (const QWidget* window = QApplication::activeWindow(); window != nullptr;
             window = window->parentWidget()) {
            if (window == parts_.window)
                return;
        }
    }
    show_desktop_notice(parts_.window, summary, body);
}

} // namespace vexlo
