#include "vexlo/core/constants.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/desktop_notice.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/part_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <utility>

namespace vexlo {

namespace {

// A progress field the record left empty shows as "--".
QString or_dashes(const QString& field) {
    return field.isEmpty() ? QStringLiteral("--") : field;
}

} // namespace

void VexloApp::start_download() {
    const QString url = vars_.url_var->get().trimmed();
    // A playlist link becomes one queue item per video.
    if (!url.isEmpty() && preview_metadata_.url == url && preview_metadata_.is_playlist()) {
        add_to_queue();
        return;
    }
    if (!downloads_->slot_free())
        return;
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    downloads_->start(DownloadManager::request_for(_queue_item_from_box(url)), 0, preview_metadata_);
    // The choices are saved once the job is on its way: writing the settings can wait for the disk,
    // and yt-dlp need not wait for that. The request above reads the same fields.
    save_defaults(false);
}

void VexloApp::_follow_downloads() {
    DownloadManager* downloads = downloads_.get();
    connect(downloads, &DownloadManager::slots_changed, this,
            [this] { ui_.download_button->setEnabled(downloads_->slot_free()); });
    connect(downloads, &DownloadManager::job_started, this, [this](const DownloadManager::Job& job) {
        ui_.progress_bar->setValue(0);
        vars_.progress_var->set(QStringLiteral("Preparing the download engine..."));
        vars_.timing_var->set(QStringLiteral("Estimating time remaining..."));
        ui_.stats_label->setText(
            QStringLiteral("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec"));
        vars_.status_var->set(QStringLiteral("Downloading..."));
        append_log(QStringLiteral("Starting %1 download for %2").arg(job.request.file_mode, job.request.url));
    });
    connect(downloads, &DownloadManager::job_progress, this, &VexloApp::_show_progress);
    connect(downloads, &DownloadManager::job_finished, this,
            [this](const DownloadManager::Job&, const DownloadRecord& entry, bool) { _show_saved(entry); });
    connect(downloads, &DownloadManager::job_skipped, this,
            [this](const DownloadManager::Job&, const QString& message, bool newest) {
                if (newest)
                    _reset_progress_card();
                vars_.status_var->set(message);
                append_log(message);
            });
    connect(downloads, &DownloadManager::job_failed, this,
            [this](const DownloadManager::Job& job, const DownloadManager::Failure& failure, bool newest) {
                // The card follows the job started last; another job's failure leaves it as it is.
                if (newest)
                    _reset_progress_card();
                vars_.status_var->set(QStringLiteral("Download error."));
                const QString name = job.preview.title.isEmpty() ? job.request.url : job.preview.title;
                _notify_download_end(QStringLiteral("Download failed"),
                                     name + QLatin1Char('\n') + failure.reason);
                _log_failure(failure.hint, failure.message);
            });
    connect(downloads, &DownloadManager::job_cancelled, this,
            [this](const DownloadManager::Job&, const DownloadHandle::CancelOutcome& outcome, bool newest) {
                _show_cancelled(outcome, newest);
            });
    connect(downloads, &DownloadManager::job_silent, this, [this](const DownloadManager::Job& job) {
        const qint64 seconds = downloads_->silence_interval_ms() / 1000;
        append_log(QStringLiteral("yt-dlp has printed nothing for %1 s; the download goes on: %2")
                       .arg(seconds)
                       .arg(job.request.url));
        vars_.status_var->set(
            QStringLiteral("No progress for %1 s — Tools > Cancel download stops it.").arg(seconds));
    });
    connect(downloads, &DownloadManager::notice, this, [this](const QString& line, const QString& status) {
        append_log(line);
        vars_.status_var->set(status);
    });
}

void VexloApp::cancel_download() {
    const DownloadManager::Job* job = downloads_->newest();
    if (!job) {
        vars_.status_var->set(QStringLiteral("No download is running."));
        return;
    }
    // A job that finished just now is not cancelled: its own record follows.
    downloads_->cancel(job->id);
}

void VexloApp::_show_cancelled(const DownloadHandle::CancelOutcome& outcome, bool card) {
    if (card) {
        _reset_progress_card();
        vars_.status_var->set(QStringLiteral("Download cancelled."));
    }
    QStringList names;
    for (const QString& path : outcome.removed)
        names << QFileInfo(path).fileName();
    QString line = names.isEmpty() ? QStringLiteral("Download cancelled. It had left no partial files.")
                                   : QStringLiteral("Download cancelled. Removed its partial files: %1")
                                         .arg(names.join(QStringLiteral(", ")));
    if (!outcome.kept.isEmpty())
        line += QStringLiteral(" Could not remove: %1").arg(outcome.kept.join(QStringLiteral(", ")));
    else if (!outcome.done)
        line += QStringLiteral(" Its programs are still ending; some partial files may remain.");
    append_log(line);
}

void VexloApp::_reset_progress_card() {
    ui_.progress_bar->setValue(0);
    vars_.progress_var->set(PROGRESS_IDLE);
    vars_.timing_var->set(TIMING_IDLE);
    ui_.stats_label->setText(STATS_IDLE);
}

void VexloApp::_show_progress(quint64 job_id, const DownloadProgress& fields) {
    // The card follows the job started last; the others show in the queue window.
    const DownloadManager::Job* job = downloads_->job(job_id);
    const DownloadManager::Job* shown = downloads_->newest();
    if (job && job != shown)
        return;
    const double percent = fields.progress;
    const QString eta_text = or_dashes(fields.eta);
    const std::optional<long long> eta = parse_eta_seconds(eta_text);
    std::optional<double> elapsed;
    if (shown)
        elapsed = shown->started.elapsed() / 1000.0;
    const QString elapsed_text = humanize_seconds(elapsed);

    ui_.progress_bar->setValue(static_cast<int>(percent));
    vars_.progress_var->set(QStringLiteral("Downloading... %1% complete").arg(percent, 0, 'f', 1));
    if (!eta) {
        vars_.timing_var->set(
            QStringLiteral("Elapsed %1. Still estimating remaining time.").arg(elapsed_text));
    } else {
        const QDateTime finish = QDateTime::currentDateTime().addSecs(*eta);
        const QString clock = QLocale::c().toString(finish.time(), QStringLiteral("h:mm AP"));
        vars_.timing_var->set(QStringLiteral("Elapsed %1. About %2 left, finishes around %3.")
                                  .arg(elapsed_text, humanize_seconds(static_cast<double>(*eta)), clock));
    }
    ui_.stats_label->setText(QStringLiteral("Downloaded: %1   Total: %2\nSpeed: %3   ETA: %4   Elapsed: %5")
                                 .arg(or_dashes(fields.downloaded), or_dashes(fields.total),
                                      or_dashes(fields.speed), eta_text, elapsed_text));
}

void VexloApp::_log_failure(const QString& hint, const QString& message) {
    // A failure of a known kind gets a line above yt-dlp's text that says what to do about it.
    if (hint.isEmpty())
        append_log(message);
    else
        append_log_lines({hint, message});
}

void VexloApp::_handle_error(const EngineEvent& event, bool job_ended) {
    const QString message = event.message().isEmpty() ? UNEXPECTED_ERROR : event.message();
    // A running job's failure was told by the downloads, which started the next waiting item
    // before this box waits for the user.
    if (!job_ended) {
        // A preview that fails while a download runs says so, and the download goes on: its
        // state, its button and its progress belong to the download job alone.
        if (!(event.error_source() == ErrorSource::Details && download_in_progress()))
            vars_.status_var->set(QStringLiteral("Download error."));
        _log_failure(event.hint(), message);
    }
    dialogs().error(this, APP_NAME,
                    event.hint().isEmpty() ? message : event.hint() + QStringLiteral("\n\n") + message);
}

void VexloApp::finish_download(const QString& file_path, const MediaInfo& media_info) {
    downloads_->add_saved_file(file_path, media_info);
}

void VexloApp::_show_saved(const DownloadRecord& entry) {
    ui_.progress_bar->setValue(100);
    if (entry.filepath.isEmpty()) {
        vars_.status_var->set(QStringLiteral("Download finished, but the saved file could not be located."));
        return;
    }
    const QString& file_path = entry.filepath;
    vars_.status_var->set(QStringLiteral("Saved to %1").arg(file_path));
    vars_.progress_var->set(QStringLiteral("Download complete. Ready for the next video."));
    vars_.timing_var->set(QStringLiteral("Finished. Paste the next YouTube link when ready."));
    append_log(QStringLiteral("Saved file: %1").arg(file_path));
    prepare_next_url_entry(entry.url);
    _notify_download_end(QStringLiteral("Download finished"), QFileInfo(file_path).fileName());
}

void VexloApp::_notify_download_end(const QString& summary, const QString& body) {
    if (!user_options_.notify)
        return;
    // The user is in front of the program when its active window is this one or one it owns
    // (a pop-up, a message box); then the window itself shows how the download ended.
    if (!isMinimized()) {
        for (const QWidget* window = QApplication::activeWindow(); window != nullptr;
             window = window->parentWidget()) {
            if (window == this)
                return;
        }
    }
    show_desktop_notice(this, summary, body);
}

void VexloApp::prepare_next_url_entry(const QString& completed_url) {
    _set_preview(PreviewMetadata{});
    vars_.url_var->set(QString());
    vars_.preview_title_var->set(QStringLiteral("Paste another YouTube URL"));
    vars_.preview_meta_var->set(QStringLiteral(
        "The URL box is ready for the next video. Click inside it to auto-paste a copied link."));
    show_preview_placeholder(QStringLiteral("Next URL"));
    QTimer::singleShot(50, this, [this] { focus_url_entry_quietly(); });
    use_clipboard_url(false, completed_url);
}

void VexloApp::append_log(const QString& line) {
    append_log_lines({line});
}

void VexloApp::append_log_lines(const QStringList& lines) {
    QTextCursor cursor(ui_.log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    ui_.log_text->verticalScrollBar()->setValue(ui_.log_text->verticalScrollBar()->maximum());
}

void VexloApp::clear_progress_log() {
    ui_.log_text->setPlainText(LOG_INTRO);
    vars_.status_var->set(QStringLiteral("Cleared the progress log."));
}

void VexloApp::download_part() {
    const QString url = vars_.url_var->get().trimmed();
    if (url.isEmpty()) {
        dialogs().information(this, APP_NAME, PASTE_URL_FIRST);
        return;
    }
    if (preview_metadata_.url == url && preview_metadata_.is_playlist()) {
        vars_.status_var->set(QStringLiteral("A part can be taken from one video, not from a playlist."));
        return;
    }
    // The preview of this link knows how long the video is ("Unknown" reads as no length).
    std::optional<int> length;
    if (preview_metadata_.url == url)
        length = parse_part_time(preview_metadata_.duration_text);
    auto* dialog = new PartDialog(this, length);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, url] {
        guarded(QStringLiteral("Download part"), [&] {
            QueueItem item = _queue_item_from_box(url);
            item.part = dialog->part();
            if (downloads_->slot_free()) {
                downloads_->start(DownloadManager::request_for(item), 0, preview_metadata_);
                return;
            }
            append_log(
                QStringLiteral("Added to the download queue: %1%2").arg(url, item.part.title_suffix()));
            vars_.status_var->set(QStringLiteral("Added to the download queue."));
            downloads_->add({item});
        });
    });
    dialog->open();
}

} // namespace vexlo
