#pragma once

#include "vexlo/core/platform/platform.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vexlo {

// What the rest of the program may see of one download's child process. The job's worker owns the
// QProcess and is the only thread that touches it; any other thread (the window) reads the state
// here or asks for a stop, and the worker carries the stop out on its own thread.
class DownloadHandle {
public:
    DownloadHandle() : id_(next_id()) {}

    // Tells this job's records apart from any other's (EngineEvent::job).
    quint64 id() const { return id_; }
    qint64 pid() const { return pid_.load(); }
    bool running() const { return running_.load(); }
    void request_stop() { stop_requested_.store(true); }
    bool stop_requested() const { return stop_requested_.load(); }

    // Worker side.
    void mark_started(qint64 pid) {
        pid_.store(pid);
        running_.store(true);
    }
    void mark_finished() { running_.store(false); }

    // ---- Cancelling. The window calls cancel(); the job's worker ends yt-dlp and everything it
    // started, removes the files the job left behind and reports them here, and posts no record
    // after that.
    struct CancelOutcome {
        bool done = false;   // the worker has finished the clean-up
        QStringList removed; // full paths of the files removed
        QStringList kept;    // files of the job that could not be removed
    };
    // Marks the job cancelled and asks its processes to end; false when it was cancelled already
    // or has already posted its last record (that record then stands).
    bool cancel() {
        std::lock_guard lock(mutex_);
        if (cancelled_.load() || ended_)
            return false;
        cancelled_.store(true);
        cancelled_at_ = std::chrono::steady_clock::now();
        tree_.stop(platform::StopRequest::Terminate);
        return true;
    }
    bool cancelled() const { return cancelled_.load(); }
    // Waits up to `timeout` for the worker's clean-up; the outcome so far when it does not come.
    CancelOutcome wait_for_cancel(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        cancel_done_.wait_for(lock, timeout, [this] { return outcome_.done; });
        return outcome_;
    }

    // Worker side of the cancel.
    // Runs `start` (which starts the child and hands it to the tree) unless the job was cancelled
    // first; the check and the start happen under the lock that cancel() takes, so a cancel
    // never misses a child.
    template <typename Start> bool start_unless_cancelled(Start&& start) {
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return false;
        start(tree_);
        return true;
    }
    platform::ProcessTree& tree() { return tree_; }
    std::chrono::steady_clock::time_point cancelled_at() const {
        std::lock_guard lock(mutex_);
        return cancelled_at_;
    }
    // What was in the folder before the job started, and the names of the files yt-dlp said it
    // writes in this run (names inside that folder): only those are ever the job's to remove.
    void set_folder_before(const QString& folder, const QSet<QString>& names) {
        std::lock_guard lock(mutex_);
        folder_ = folder;
        names_before_ = names;
    }
    void add_run_names(const QStringList& names) {
        std::lock_guard lock(mutex_);
        for (const QString& name : names) {
            if (!run_names_.contains(name))
                run_names_ << name;
        }
    }
    QString folder() const {
        std::lock_guard lock(mutex_);
        return folder_;
    }
    QSet<QString> names_before() const {
        std::lock_guard lock(mutex_);
        return names_before_;
    }
    QStringList run_names() const {
        std::lock_guard lock(mutex_);
        return run_names_;
    }
    // Called before the job's last record goes out: false when the job was cancelled, and then
    // the record must not go out.
    bool end_unless_cancelled() {
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return false;
        ended_ = true;
        return true;
    }
    void finish_cancel(const QStringList& removed, const QStringList& kept) {
        {
            std::lock_guard lock(mutex_);
            outcome_ = CancelOutcome{true, removed, kept};
        }
        cancel_done_.notify_all();
    }

private:
    static quint64 next_id() {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }

    const quint64 id_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cancel_done_;
    std::atomic<bool> cancelled_{false};
    bool ended_ = false;
    std::chrono::steady_clock::time_point cancelled_at_;
    platform::ProcessTree tree_;
    QString folder_;
    QSet<QString> names_before_;
    QStringList run_names_;
    CancelOutcome outcome_;
    std::atomic<qint64> pid_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
};

// The controller's single slot for the running download. It holds the handle of the job started
// last; a job that ends empties the slot only while the slot still holds its own handle, so an older
// job finishing late never hides a newer one. Safe to use from any thread.
class DownloadSlot {
public:
    std::shared_ptr<DownloadHandle> current() const {
        std::lock_guard lock(mutex_);
        return handle_;
    }
    bool running() const {
        const auto handle = current();
        return handle && handle->running();
    }
    // Asks the newest job's process to stop; false when no job holds the slot.
    bool request_stop() {
        const auto handle = current();
        if (!handle)
            return false;
        handle->request_stop();
        return true;
    }

    // Worker side.
    void hold(std::shared_ptr<DownloadHandle> handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    void release(const std::shared_ptr<DownloadHandle>& handle) {
        std::lock_guard lock(mutex_);
        if (handle_ == handle)
            handle_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<DownloadHandle> handle_;
};

} // namespace vexlo
