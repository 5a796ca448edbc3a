#include "vexlo/core/constants.h"
#include "vexlo/core/engine/library_entry.h"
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

QString first_non_empty(std::initializer_list<QString> values) {
    for (const QString& value : values) {
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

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
    _run_download(DownloadManager::request_for(_queue_item_from_box(url)));
    // The choices are saved once the job is on its way: writing the settings can wait for the disk,
    // and yt-dlp need not wait for that. The request above reads the same fields.
    save_defaults(false);
}

void VexloApp::_run_download(const DownloadRequest& request, quint64 item_id) {
    const QString& url = request.url;
    current_download_ = request;

    ui_.progress_bar->setValue(0);
    vars_.progress_var->set(QStringLiteral("Preparing the download engine..."));
    vars_.timing_var->set(QStringLiteral("Estimating time remaining..."));
    ui_.stats_label->setText(
        QStringLiteral("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: 0 sec"));
    vars_.status_var->set(QStringLiteral("Downloading..."));
    append_log(QStringLiteral("Starting %1 download for %2").arg(request.file_mode, url));

    if (preview_metadata_.url != url)
        controller_->fetch_metadata_async(url);
    downloads_->start(request, item_id);
    // Details the preview already holds belong to the job (a later preview may show another link).
    if (preview_metadata_.url == url)
        downloads_->note_metadata(preview_metadata_);
    _refresh_download_button();
}

void VexloApp::_refresh_download_button() {
    ui_.download_button->setEnabled(downloads_->slot_free());
}

void VexloApp::cancel_download() {
    const DownloadManager::Job* job = downloads_->newest();
    if (!job) {
        vars_.status_var->set(QStringLiteral("No download is running."));
        return;
    }
    const std::optional<DownloadHandle::CancelOutcome> outcome = downloads_->cancel(job->id);
    if (!outcome)
        return; // it finished just now; its own record follows
    _show_cancelled(*outcome, true);
    _start_next_queued();
}

void VexloApp::_show_cancelled(const DownloadHandle::CancelOutcome& outcome, bool card) {
    _refresh_download_button();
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

void VexloApp::_handle_progress(const EngineEvent& event) {
    // The card follows the job started last; the others show in the queue window.
    const DownloadManager::Job* job = downloads_->note_progress(event);
    const DownloadManager::Job* shown = downloads_->newest();
    if (job && job != shown)
        return;
    const DownloadProgress& fields = event.progress();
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

void VexloApp::_handle_log(const EngineEvent& event) {
    downloads_->note_log(event);
    append_log(event.message());
}

void VexloApp::_handle_complete(const EngineEvent& event) {
    const std::optional<DownloadManager::Job> job = downloads_->finish(event);
    _refresh_download_button();
    ui_.progress_bar->setValue(100);
    const QString link = job ? job->request.url : current_download_ ? current_download_->url : QString();
    // Every file the job saved becomes an entry; the one it names last is the download's own.
    for (const SavedMedia& other : event.other_files())
        _add_library_entry(link, other.path, other.media_info, PreviewMetadata{}, QString());
    finish_download(event.file_path(), event.media_info(), job);
    _start_next_queued();
}

void VexloApp::_handle_skipped(const EngineEvent& event) {
    const DownloadManager::Job* shown = downloads_->newest();
    const bool card = !shown || shown->id == event.job();
    downloads_->finish(event);
    _refresh_download_button();
    if (card)
        _reset_progress_card();
    vars_.status_var->set(event.message());
    append_log(event.message());
    _start_next_queued();
}

void VexloApp::_handle_error(const EngineEvent& event) {
    const QString message = event.message().isEmpty() ? UNEXPECTED_ERROR : event.message();
    // A preview that fails while a download runs says so, and the download goes on: its state,
    // its button and its progress belong to the download job alone.
    const bool download_goes_on = event.error_source() == ErrorSource::Details && download_in_progress();
    if (!download_goes_on) {
        // The card follows the job started last; another job's failure leaves it as it is.
        const DownloadManager::Job* shown = downloads_->newest();
        const bool card = shown && shown->id == event.job();
        const std::optional<DownloadManager::Job> job = downloads_->finish(event);
        _refresh_download_button();
        if (job && card)
            _reset_progress_card();
        vars_.status_var->set(QStringLiteral("Download error."));
        if (job) {
            const QString name = first_non_empty({job->preview.title, job->request.url});
            // yt-dlp's own reason says most in one line; the program's message otherwise.
            QString reason = job->error_line;
            reason.remove(QRegularExpression(QStringLiteral("^ERROR:\\s*")));
            reason = first_non_empty({reason, event.hint(), message}).section(QLatin1Char('\n'), 0, 0);
            _notify_download_end(QStringLiteral("Download failed"), name + QLatin1Char('\n') + reason);
        }
    }
    // A failure of a known kind gets a line above yt-dlp's text that says what to do about it.
    if (event.hint().isEmpty())
        append_log(message);
    else
        append_log_lines({event.hint(), message});
    // The queue goes on before the box: the next item does not wait for the user.
    if (!download_goes_on)
        _start_next_queued();
    dialogs().error(this, APP_NAME,
                    event.hint().isEmpty() ? message : event.hint() + QStringLiteral("\n\n") + message);
}

void VexloApp::finish_download(const QString& file_path, const MediaInfo& media_info,
                               const std::optional<DownloadManager::Job>& job) {
    if (file_path.isEmpty()) {
        vars_.status_var->set(QStringLiteral("Download finished, but the saved file could not be located."));
        return;
    }
    const QString link = job ? job->request.url : current_download_ ? current_download_->url : QString();
    // The link's details: the job's own, else the preview's when it shows the same link.
    PreviewMetadata preview;
    if (job && !job->preview.is_empty())
        preview = job->preview;
    else if (!preview_metadata_.is_empty() && preview_metadata_.url == link)
        preview = preview_metadata_;
    QString queued_title;
    if (job && job->item_id != 0) {
        if (const QueueItem* item = downloads_->queue().find(job->item_id))
            queued_title = item->title;
    }
    // A part of a video says in its title which part it holds.
    const VideoPart part = job ? job->request.part : VideoPart{};
    if (part.is_set() && !first_non_empty({queued_title, preview.title}).isEmpty())
        queued_title = first_non_empty({queued_title, preview.title}) + part.title_suffix();
    const DownloadRecord record = _add_library_entry(link, file_path, media_info, preview, queued_title);

    vars_.status_var->set(QStringLiteral("Saved to %1").arg(file_path));
    vars_.progress_var->set(QStringLiteral("Download complete. Ready for the next video."));
    vars_.timing_var->set(QStringLiteral("Finished. Paste the next YouTube link when ready."));
    append_log(QStringLiteral("Saved file: %1").arg(file_path));
    prepare_next_url_entry(record.url);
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

DownloadRecord VexloApp::_add_library_entry(const QString& link, const QString& file_path,
                                            const MediaInfo& media_info, const PreviewMetadata& preview,
                                            const QString& title) {
    const DownloadRecord record =
        library_entry_for(link, file_path, media_info, preview, title,
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    library_->add(record);

    if (!record.thumbnail_url.isEmpty() && !record.video_id.isEmpty())
        controller_->fetch_thumbnail_async(record.thumbnail_url,
                                           storage_->cached_thumbnail_path(record.video_id));
    render_history();
    return record;
}

void VexloApp::prepare_next_url_entry(const QString& completed_url) {
    preview_metadata_ = PreviewMetadata{};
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
            if (downloads().slot_free()) {
                _run_download(DownloadManager::request_for(item));
                return;
            }
            downloads().add({item});
            append_log(
                QStringLiteral("Added to the download queue: %1%2").arg(url, item.part.title_suffix()));
            vars_.status_var->set(QStringLiteral("Added to the download queue."));
        });
    });
    dialog->open();
}

void VexloApp::_tell_silent_downloads() {
    for (const DownloadManager::Job& job : downloads_->newly_silent()) {
        const qint64 seconds = downloads_->silence_interval_ms() / 1000;
        append_log(QStringLiteral("yt-dlp has printed nothing for %1 s; the download goes on: %2")
                       .arg(seconds)
                       .arg(job.request.url));
        vars_.status_var->set(
            QStringLiteral("No progress for %1 s — Tools > Cancel download stops it.").arg(seconds));
    }
}

} // namespace vexlo
