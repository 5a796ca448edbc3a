#pragma once

#include "vexlo/core/engine/download_slot.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/store/download_queue.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vexlo {

class BackgroundWriter;
class YtDlpController;

// The downloads: the queue of waiting links, every job that runs with its id, and how many run at
// once. The windows show it; it starts jobs through the controller and takes their records from
// the window's event pump. Window thread only.
class DownloadManager : public QObject {
    Q_OBJECT
public:
    static constexpr int MIN_AT_ONCE = 1;
    static constexpr int MAX_AT_ONCE = 4;

    // One job that runs: the box's download (item 0) or a queue item's.
    struct Job {
        quint64 id = 0; // the job's records carry it (EngineEvent::job)
        quint64 item_id = 0;
        DownloadRequest request;
        std::shared_ptr<DownloadHandle> handle;
        QElapsedTimer started; // monotonic, for the elapsed time shown
        // The link's details, once a preview of the same link answered.
        PreviewMetadata preview;
        // yt-dlp's own reason, from the job's last "ERROR:" line.
        QString error_line;
        QElapsedTimer last_record; // since the job's last record (or its start)
        bool silence_told = false; // the user was told of the current silence
    };

    // `queue_path`: the queue's file ("queue.json" in the data folder).
    DownloadManager(YtDlpController& controller, const QString& queue_path, QObject* parent = nullptr);
    // Writes what the queue's writer still holds.
    ~DownloadManager() override;

    // The one place the choices a download was asked with become a request.
    static DownloadRequest request_for(const QueueItem& choices);

    // ---- Jobs.
    int downloads_at_once() const { return at_once_; }
    // Clamped to MIN_AT_ONCE..MAX_AT_ONCE; a raised number starts waiting items.
    void set_downloads_at_once(int count);
    const QList<Job>& jobs() const { return jobs_; }
    bool busy() const { return !jobs_.isEmpty(); }
    bool slot_free() const { return jobs_.size() < at_once_; }
    const Job* job(quint64 job_id) const;
    const Job* job_for_item(quint64 item_id) const;
    // The job started last among those that run: the one the main window's card shows.
    const Job* newest() const { return jobs_.isEmpty() ? nullptr : &jobs_.constLast(); }
    // Whether the records of this job are to be dropped (it was cancelled).
    // ---- Downloads that print nothing. A job whose yt-dlp has printed nothing for the interval
    // is reported once (until it prints again); it goes on.
    static constexpr qint64 SILENCE_INTERVAL_MS = 60000;
    qint64 silence_interval_ms() const { return silence_interval_ms_; }
    void set_silence_interval_ms(qint64 interval_ms) { silence_interval_ms_ = interval_ms; }
    // A record of job `job_id` arrived.
    void note_record(quint64 job_id);
    // The jobs silent for the interval that were not reported yet; each is reported once.
    QList<Job> newly_silent();

    bool ignores(quint64 job_id) const { return job_id != 0 && cancelled_.contains(job_id); }

    // Starts a download through the controller and runs it as a job.
    const Job& start(const DownloadRequest& request, quint64 item_id = 0);
    // Runs a job whose worker was started elsewhere (or a handle standing for one).
    const Job& track(const DownloadRequest& request, std::shared_ptr<DownloadHandle> handle,
                     quint64 item_id = 0);
    // Drops a job without an outcome: for a handle whose worker never ran.
    void untrack(quint64 job_id);
    // The first waiting item, marked downloading, when a slot is free and starting is allowed; 0
    // otherwise. The caller starts it. An item whose link already runs into the same folder waits.
    quint64 take_next_waiting();
    // Whether a running job downloads this link into this folder.
    bool writes_like_a_running_job(const QString& url, const QString& destination) const;
    // While stopped (the window closes), nothing new starts.
    void stop_starting() { stopped_ = true; }

    // ---- The jobs' records.
    // A progress record: the job it belongs to (null: none that runs); its item's percent follows.
    const Job* note_progress(const EngineEvent& event);
    // A log record: an "ERROR:" line is kept as the job's reason.
    void note_log(const EngineEvent& event);
    // A preview's answer: the running jobs of that link take it, and their items the title.
    void note_metadata(const PreviewMetadata& meta);
    // A job's last record ("complete", "skipped", or an "error" of the download): the job leaves the
    // running ones and its item takes the outcome; the job as it was. Empty for a record of no running job.
    std::optional<Job> finish(const EngineEvent& event);
    // Cancels the job: its processes end, its files are removed, its records are dropped from now
    // on and its item is marked cancelled. Empty when the job had already posted its last record
    // (that record then stands) or does not run.
    std::optional<DownloadHandle::CancelOutcome> cancel(quint64 job_id);
    // Cancels every job and starts nothing more (the close path); queue items keep their state.
    void cancel_all();

    // ---- The queue.
    DownloadQueue& queue() { return queue_; }
    const DownloadQueue& queue() const { return queue_; }
    // Reads the queue file; an unreadable one is kept aside (queue_kept_aside).
    void load_queue();
    QList<quint64> add(const QList<QueueItem>& items);
    bool remove(quint64 item_id);
    bool retry(quint64 item_id);
    bool move(quint64 item_id, int delta);
    int clear_finished();
    // Cancels the item: its job when it runs, else a waiting item is marked cancelled. Returns
    // whether anything changed; `outcome` receives a running job's clean-up.
    bool cancel_item(quint64 item_id, std::optional<DownloadHandle::CancelOutcome>* outcome = nullptr);

    // Saves the queue once the window returns to its event loop (one save for several changes), on
    // the queue's writer thread.
    void save_queue_soon();
    // Saves the queue now, after what the writer holds. Throws StorageError.
    void save_queue_now();
    // Waits until the writer has written what it holds.
    void flush_queue();
    bool queue_save_pending() const { return save_pending_; }

signals:
    void queue_changed();
    void queue_item_changed(int row);
    // A queue save on the writer thread worked (empty) or failed (the reason).
    void queue_written(const QString& failure);
    void queue_kept_aside(const QString& kept_path);

private:
    int index_of_job(quint64 job_id) const;
    qint64 silence_interval_ms_ = SILENCE_INTERVAL_MS;
    void item_changed(quint64 item_id);
    void end_item(quint64 item_id, QueueState state, const QString& error = QString());

    YtDlpController& controller_;
    DownloadQueue queue_;
    std::unique_ptr<BackgroundWriter> writer_;
    QList<Job> jobs_;
    QSet<quint64> cancelled_;
    int at_once_ = 1;
    bool stopped_ = false;
    bool save_pending_ = false;
};

} // namespace vexlo
