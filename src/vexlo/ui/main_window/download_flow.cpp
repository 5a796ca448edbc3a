#include "vexlo/core/constants.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/progress_card.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/part_dialog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace vexlo {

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

void VexloApp::cancel_download() {
    const DownloadManager::Job* job = downloads_->newest();
    if (!job) {
        vars_.status_var->set(QStringLiteral("No download is running."));
        return;
    }
    // A job that finished just now is not cancelled: its own record follows.
    downloads_->cancel(job->id);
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
        progress_card_->log_failure(event.hint(), message);
    }
    dialogs().error(this, APP_NAME,
                    event.hint().isEmpty() ? message : event.hint() + QStringLiteral("\n\n") + message);
}

void VexloApp::finish_download(const QString& file_path, const MediaInfo& media_info) {
    downloads_->add_saved_file(file_path, media_info);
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
