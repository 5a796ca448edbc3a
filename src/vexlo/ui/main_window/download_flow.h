#pragma once

#include "vexlo/core/store/download_queue.h"
#include "vexlo/ui/main_window/main_texts.h"

#include <QObject>

#include <functional>

class QWidget;

namespace vexlo {

class CommandGuard;
class Dialogs;
class DownloadManager;
class EngineEvent;
class OptionsCommands;
class PreviewFlow;

struct DownloadFlowParts {
    DownloadManager& downloads;
    OptionsCommands& options; // the user's download options
    PreviewFlow& preview;     // the details and the format pick of the link previewed last
    const BoundTexts& texts;  // the URL box, the choices and the status line
    Dialogs& dialogs;
    QWidget* window; // boxes and the part dialog appear over it
    CommandGuard& guard;
    QString app_root; // the default download folder's base
    std::function<void(const QStringList&)> log;
    // Saves the box's choices as the defaults (no status line).
    std::function<void()> save_choices;
    // Tells a failure that ended no job in the log, as the progress card does.
    std::function<void(const QString& hint, const QString& message)> log_failure;
    // Offers to set up the missing tools, after the box of a "Missing required tools" error; none:
    // nothing is offered.
    std::function<void()> offer_setup = {};
};

// What starts, queues and cancels downloads from the main window: the URL box's link with the
// current choices becomes a queue item, a request, or one item per video of a playlist.
class DownloadFlow : public QObject {
    Q_OBJECT
public:
    explicit DownloadFlow(DownloadFlowParts parts, QObject* parent = nullptr);

    // The link with the current choices, as Start download and the queue take them.
    QueueItem item_from_box(const QString& url) const;

    // "Start download": the box's link starts when a slot is free (a playlist link is queued).
    void start_download();
    // Tools > "Cancel download" and Esc: ends the job the progress card shows and every process it
    // started, removes the files it left, and ignores whatever it still reports.
    void cancel_download();
    // Tools > "Add to download queue" and Ctrl+Enter in the URL box: queues the box's link with the
    // current choices (a playlist link: one item per video).
    void add_to_queue();
    // Tools > "Download part...": asks for the part, then starts the box's link with it, or queues
    // it while no download can start.
    void download_part();
    // One record of the event queue: the downloads take every record first (a job's progress,
    // lines and end are theirs), then a preview's details and thumbnail go to the preview, a log
    // line to the log and an error to its box.
    void take(const EngineEvent& event);
    // An "error" record; a running job's failure (`job_ended`) was told by the downloads. After
    // the box of a "Missing required tools" error the set-up is offered.
    void handle_error(const EngineEvent& event, bool job_ended);

private:
    // Tells the log and the status line that `url` was queued.
    void tell_queued(const QString& url, const QString& suffix = QString());

    DownloadFlowParts parts_;
};

} // namespace vexlo
