#pragma once

#include "vexlo/core/engine/download_manager.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vexlo {

class BoundText;

// What the progress card shows and tells through.
struct ProgressCardParts {
    DownloadManager& downloads;
    QProgressBar* progress_bar = nullptr;
    QLabel* stats_label = nullptr;
    QPushButton* download_button = nullptr;
    BoundText& progress_var;
    BoundText& timing_var;
    BoundText& status_var;
    // Appends lines to the log pane.
    std::function<void(const QStringList&)> log;
    // The job saved its file, which became the library entry (the URL box may get ready for the
    // next link).
    std::function<void(const DownloadManager::Job&, const DownloadRecord&)> saved;
    // Whether the user wants a desktop notice of a download that ended.
    std::function<bool()> notify;
    // The main window: no notice while the user is in it or in a window it owns.
    QWidget* window = nullptr;
};

// The main window's side of the downloads, which run themselves: the progress card (bar, texts,
// statistics) follows the download started last; the status line, the log and a desktop notice
// tell how each job went; Start download is enabled while a slot is free.
class ProgressCard : public QObject {
    Q_OBJECT
public:
    explicit ProgressCard(ProgressCardParts parts, QObject* parent = nullptr);

    // The card as it is before any download: a cancelled or failed job leaves nothing of its
    // progress on it.
    void reset();
    // A failure's lines in the log: what to do about it (when known), then its message.
    void log_failure(const QString& hint, const QString& message);

private:
    // The card shows the job started last (or a record of no running job).
    void show_progress(quint64 job_id, const DownloadProgress& fields);
    // A cancelled job's outcome in the card (when it is the card's) and the log.
    void show_cancelled(const DownloadHandle::CancelOutcome& outcome, bool card);
    // The texts of a file `job` saved that became `entry` (an empty path: the file was not located).
    void show_saved(const DownloadManager::Job& job, const DownloadRecord& entry);
    void notify_end(const QString& summary, const QString& body);
    void log(const QString& line) { parts_.log({line}); }

    ProgressCardParts parts_;
};

} // namespace vexlo
