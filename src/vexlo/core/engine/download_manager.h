#pragma once

#include "vexlo/core/engine/download_slot.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/store/download_queue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlo {

class AppStorage;
class BackgroundWriter;
class Library;
class YtDlpController;

// The downloads: the queue of waiting links, every job that runs with its id, and how many run at
// once. It runs them: it takes the jobs' records from the window's event pump, starts waiting
// items whenever a slot frees or the queue changes, lists playlists into the queue, and turns
// every saved file into a library entry. The windows only show what it tells through its
// signals. Window thread only.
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

    // How a job that failed is told: the job's own message, the line that says what to do about a
    // failure of a known kind (may be empty), and the reason in one line.
    struct Failure {
        QString message;
        QString hint;
        QString reason;
    };

    // The queue lives in "queue.json" in the store's data folder; saved files join `library`.
    DownloadManager(YtDlpController& controller, Library& library, const AppStorage& storage,
                    QObject* parent = nullptr);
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
    // ---- Downloads that print nothing. A job whose yt-dlp has printed nothing for the interval
    // is reported once (until it prints again); it goes on.
    static constexpr qint64 SILENCE_INTERVAL_MS = 60000;
    qint64 silence_interval_ms() const { return silence_interval_ms_; }
    void set_silence_interval_ms(qint64 interval_ms) { silence_interval_ms_ = interval_ms; }
    // Tells each job silent for the interval that was not told yet (job_silent).
    void tell_silent_jobs();

    // Starts a download through the controller and runs it as a job. `preview`: the details the
    // program holds of some link; when they are not this link's, a preview of it is fetched.
    const Job& start(const DownloadRequest& request, quint64 item_id = 0,
                     const PreviewMetadata& preview = {});
    // Runs a job whose worker was started elsewhere (or a handle standing for one).
    const Job& track(const DownloadRequest& request, std::shared_ptr<DownloadHandle> handle,
                     quint64 item_id = 0);
    // Drops a job without an outcome: for a handle whose worker never ran.
    void untrack(quint64 job_id);
    // The request of the download started last; kept after its job ends.
    const std::optional<DownloadRequest>& last_request() const { return last_request_; }
    // Starts waiting items, in queue order, while a slot is free and starting is allowed. An item
    // whose link already runs into the same folder waits, and a later one goes first.
    void start_waiting();
    // While stopped (the window closes), nothing new starts.
    void stop_starting() { stopped_ = true; }

    // ---- The jobs' records. The pump hands every record here before the window sees it.
    // Whether the record is to be seen at all: a cancelled job's late records are dropped. A
    // record of a running job also ends its silence.
    bool hears(const EngineEvent& event);
    // Takes one record: progress, log lines, a preview's answer, a playlist's listing, and a job's
    // last record ("complete", "skipped", or an "error" of the download), which ends the job, adds
    // its files to the library, tells its end and starts the next waiting item. Returns whether
    // the record was a running job's end.
    bool take(const EngineEvent& event);
    // A log record: an "ERROR:" line is kept as the job's reason.
    void note_log(const EngineEvent& event);
    // A preview's answer: the running jobs of that link take it, and their items the title.
    void note_metadata(const PreviewMetadata& meta);
    // Whether the record answers the details fetch started for a queue item's job ("metadata" or
    // "error"): those details are the job's and its item's alone, never the window's preview.
    bool answers_queue_item(const EngineEvent& event) const {
        return event.request() != 0 && queue_details_.contains(event.request());
    }
    // The name of the "thumbnail_ready" record of a queue item's library entry: a picture for the
    // library, not for the window's preview.
    static QString entry_thumbnail_record() { return QStringLiteral("entry_thumbnail_ready"); }
    // A saved file of the download started last, added and told as its job's "complete" would.
    void add_saved_file(const QString& path, const MediaInfo& info);
    // Cancels the job: its processes end, its files are removed, its records are dropped from now
    // on and its item is marked cancelled; job_cancelled tells it and the next waiting item
    // starts. Empty when the job had already posted its last record (that record then stands) or
    // does not run.
    std::optional<DownloadHandle::CancelOutcome> cancel(quint64 job_id);
    // Cancels every job and starts nothing more (the close path); queue items keep their state.
    void cancel_all();

    // ---- Playlists. Lists the playlist's videos (flat) and queues one item per video with these
    // choices; a listing of more than PLAYLIST_ASK_ABOVE videos is queued only when the user says
    // yes to the question `ask` puts (the window asks in a box).
    static constexpr qsizetype PLAYLIST_ASK_ABOVE = 1000;
    void add_playlist(const QString& url, const QueueItem& choices);
    void set_playlist_question(std::function<bool(const QString& question)> ask) {
        ask_playlist_ = std::move(ask);
    }

    // ---- The queue. Every change that may free a slot or add a waiting item starts waiting items.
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
    // A job started (the box's or a queue item's).
    void job_started(const DownloadManager::Job& job);
    // A progress record of the job `job_id` (0 or an id no job has: a record of no running job).
    void job_progress(quint64 job_id, const DownloadProgress& progress);
    // A job saved its file, which became the library entry `entry` (a file that could not be
    // located leaves `entry` with an empty path). `newest`: the job was the newest that ran.
    void job_finished(const DownloadManager::Job& job, const DownloadRecord& entry, bool newest);
    void job_skipped(const DownloadManager::Job& job, const QString& message, bool newest);
    void job_failed(const DownloadManager::Job& job, const DownloadManager::Failure& failure, bool newest);
    void job_cancelled(const DownloadManager::Job& job, const DownloadHandle::CancelOutcome& outcome,
                       bool newest);
    // A job whose yt-dlp has printed nothing for the silence interval; told once per silence.
    void job_silent(const DownloadManager::Job& job);
    // How many jobs run changed: a slot was taken or freed.
    void slots_changed();
    // What a playlist's listing did: a line for the log and the status line's text.
    void notice(const QString& log_line, const QString& status_text);
    void queue_changed();
    void queue_item_changed(int row);
    // A queue save on the writer thread worked (empty) or failed (the reason).
    void queue_written(const QString& failure);
    void queue_kept_aside(const QString& kept_path);

private:
    int index_of_job(quint64 job_id) const;
    // The first waiting item, marked downloading, when a slot is free; 0 otherwise.
    quint64 take_next_waiting();
    // Whether a running job downloads this link into this folder.
    bool writes_like_a_running_job(const QString& url, const QString& destination) const;
    std::optional<Job> finish(const EngineEvent& event);
    // The running jobs of the link take its details, and their items the title.
    void give_details_to_jobs(const PreviewMetadata& meta);
    void take_playlist(const EngineEvent& event);
    // The library entry of a job's saved file (job null: the download started last's).
    DownloadRecord add_entry(const QString& path, const MediaInfo& info, const Job* job);
    qint64 silence_interval_ms_ = SILENCE_INTERVAL_MS;
    void item_changed(quint64 item_id);
    void end_item(quint64 item_id, QueueState state, const QString& error = QString());

    YtDlpController& controller_;
    Library& library_;
    const AppStorage& storage_;
    DownloadQueue queue_;
    std::optional<DownloadRequest> last_request_;
    // The details of the link previewed last (not a playlist's).
    PreviewMetadata preview_;
    // The tickets of the details fetches started for queue items' jobs, until their answer.
    QSet<quint64> queue_details_;
    // Playlists being listed, by link, with the choices their videos are queued with.
    QHash<QString, QueueItem> pending_playlists_;
    std::function<bool(const QString&)> ask_playlist_;
    std::unique_ptr<BackgroundWriter> writer_;
    QList<Job> jobs_;
    QSet<quint64> cancelled_;
    int at_once_ = 1;
    bool stopped_ = false;
    bool save_pending_ = false;
};

} // namespace vexlo
