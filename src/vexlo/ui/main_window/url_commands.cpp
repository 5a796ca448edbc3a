/*
 * Fills, copies and clears the URL box, and keeps the preview card and the remembered link in step
 * with it. Links come from the clipboard or the library; use_clipboard_url() decides whether a
 * copied link is taken, and PreviewFlow does the fetching. After a download, download_saved()
 * decides whether the box may be emptied for the next link. The box's text lives in a shared bound
 * text, which has to be set before preview_video() because that method reads the link from there.
 */
#include "vexlo/ui/main_window/url_commands.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/widgets/dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace vexlo {

UrlCommands::UrlCommands(UrlCommandParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

void UrlCommands::set_url_entry(QLineEdit* entry) {
    entry_ = entry;
}

// An empty result stands for no clipboard, an empty one and text that is not a YouTube link alike;
// callers need only one test.
QString UrlCommands::clipboard_url() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    return looks_like_youtube_url(text) ? text : QString();
}

// Returns true only when the box received a new link. Each refusal leaves the box as it is and
// gives its reason in the clipboard text.
bool UrlCommands::use_clipboard_url(bool auto_preview, const QString& ignore_url) {
    const BoundTexts& texts = parts_.texts;
    const QString link = clipboard_url();
    const QString current = texts.url_var->get().trimmed();
    if (link.isEmpty()) {
        texts.clipboard_var->set(QStringLiteral("Clipboard does not currently contain a YouTube link."));
        return false;
    }
    // `link` is already trimmed, so `ignore_url` is trimmed too before comparing. The match is on
    // the exact text: another spelling of the same video's address counts as a new link.
    if (!ignore_url.isEmpty() && link == ignore_url.trimmed()) {
        texts.clipboard_var->set(QStringLiteral("Clipboard still has the video you just downloaded. Copy a "
                                                "new YouTube link when you are ready."));
        return false;
    }
    if (link == current) {
        texts.clipboard_var->set(QStringLiteral("Copied YouTube link is already in the URL box."));
        return false;
    }
    texts.url_var->set(link);
    texts.clipboard_var->set(QStringLiteral("Copied YouTube link was added to the URL box."));
    texts.status_var->set(QStringLiteral("Copied URL added from clipboard."));
    parts_.keep_last_url(link);
    // A link whose details are already loaded is not fetched a second time.
    if (auto_preview && parts_.preview.metadata().url != link)
        parts_.preview.preview_video();
    return true;
}

void UrlCommands::copy_current_url() {
    const QString url = parts_.texts.url_var->get().trimmed();
    if (url.isEmpty()) {
        parts_.dialogs.information(
            parts_.window, APP_NAME,
            QStringLiteral("There is no URL in the downloader box to copy right now."));
        return;
    }
    QGuiApplication::clipboard()->setText(url);
    parts_.texts.status_var->set(QStringLiteral("Copied the current URL from the downloader box."));
}

void UrlCommands::clear_url_entry() {
    const BoundTexts& texts = parts_.texts;
    // Empty details also drop the pick, disable the formats action and forget the awaited ticket,
    // so a late failure cannot rewrite the cleared card.
    parts_.preview.set_preview(PreviewMetadata{});
    texts.url_var->set(QString());
    parts_.keep_last_url(QString());
    texts.preview_title_var->set(PREVIEW_TITLE_START);
    texts.preview_meta_var->set(PREVIEW_META_START);
    parts_.preview.show_preview_placeholder(QStringLiteral("Preview"));
    texts.status_var->set(QStringLiteral("Cleared the URL box."));
}

// Unlike clear_url_entry(), this does not blank the remembered link; it changes only if the
// clipboard supplies a new one.
void UrlCommands::prepare_next_url_entry(const QString& completed_url) {
    const BoundTexts& texts = parts_.texts;
    parts_.preview.set_preview(PreviewMetadata{});
    texts.url_var->set(QString());
    texts.preview_title_var->set(QStringLiteral("Paste another YouTube URL"));
    texts.preview_meta_var->set(QStringLiteral(
        "The URL box is ready for the next video. Click inside it to auto-paste a copied link."));
    parts_.preview.show_preview_placeholder(QStringLiteral("Next URL"));
    QTimer::singleShot(50, this, [this] { focus_url_entry_quietly(); });
    // No preview is started, so the card keeps its "Next URL" picture even when a copied link goes
    // into the box. The finished link is passed on so that it is not pasted again.
    use_clipboard_url(false, completed_url);
}

void UrlCommands::download_saved(const DownloadManager::Job& job, const DownloadRecord& entry) {
    // A job with a nonzero item_id may empty the box only while the box still holds that job's
    // link. If the user has entered link B while A was downloading, B stays; a job with item_id 0
    // skips this test.
    if (job.item_id != 0 && parts_.texts.url_var->get().trimmed() != job.request.url)
        return;
    prepare_next_url_entry(entry.url);
}

void UrlCommands::load_saved_url(const QString& url) {
    const BoundTexts& texts = parts_.texts;
    texts.url_var->set(url);
    parts_.keep_last_url(url);
    texts.clipboard_var->set(QStringLiteral("A saved library URL was loaded into the downloader box."));
    texts.status_var->set(QStringLiteral("Loaded the saved URL from the library."));
    QWidget* window = parts_.window;
    // Raising alone does not restore a minimized window, so it is brought back to normal first.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    // A focus move made by the program: the URL box's clipboard assist does not run for it.
    QTimer::singleShot(50, this, [this] { focus_url_entry_quietly(); });
    // Any other saved address stays in the box without a fetch, and the card keeps what it showed.
    if (looks_like_youtube_url(url))
        parts_.preview.preview_video();
}

void UrlCommands::focus_url_entry_quietly() {
    // The URL box runs the clipboard assist only for focus the user gives it (click, Tab, window
    // activation, shortcut); a move made here by the program is "other" and runs nothing.
    // Otherwise a link that was just downloaded, still on the clipboard, would be pasted and
    // previewed again.
    if (entry_)
        entry_->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
