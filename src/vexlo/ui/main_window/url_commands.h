#pragma once

#include "vexlo/core/engine/download_manager.h"
#include "vexlo/ui/main_window/main_texts.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class QWidget;

namespace vexlo {

class Dialogs;
class PreviewFlow;

struct UrlCommandParts {
    const BoundTexts& texts;
    PreviewFlow& preview;
    Dialogs& dialogs;
    QWidget* window; // boxes appear over it; a loaded link brings it to the front
    // Keeps the link as the last one used (in the settings); empty: none.
    std::function<void(const QString&)> keep_last_url;
};

// The URL box's commands: the clipboard assist, copying, clearing, loading a saved link, and
// making the box ready for the next link after a download.
class UrlCommands : public QObject {
    Q_OBJECT
public:
    explicit UrlCommands(UrlCommandParts parts, QObject* parent = nullptr);

    // The box the commands put the keyboard focus into.
    void set_url_entry(QLineEdit* entry);

    // The clipboard's text when it is a YouTube link, else empty.
    QString clipboard_url() const;
    // Puts the clipboard's YouTube link into the box (not `ignore_url`, not the link already
    // there) and says what happened in the clipboard line; previews it when `auto_preview` and it
    // is not the link previewed last. Returns whether the box took it.
    bool use_clipboard_url(bool auto_preview = false, const QString& ignore_url = QString());
    void copy_current_url();
    void clear_url_entry();
    // After a download of `completed_url`: an empty box and preview, the focus in the box, and a
    // different YouTube link from the clipboard.
    void prepare_next_url_entry(const QString& completed_url);
    // `job` saved its file as `entry`. The box's own download readies the box for the next link;
    // a queue item's does so only while the box holds that item's link, so a link the user put in
    // the box meanwhile, its preview and its pick stay.
    void download_saved(const DownloadManager::Job& job, const DownloadRecord& entry);
    // "Redownload": the link in the box, saved as the last one used, previewed when it is a
    // YouTube link, with the window in front and the focus in the box.
    void load_saved_url(const QString& url);
    // Moves the keyboard focus into the box without running the clipboard assist.
    void focus_url_entry_quietly();

private:
    UrlCommandParts parts_;
    QPointer<QLineEdit> entry_;
};

} // namespace vexlo
