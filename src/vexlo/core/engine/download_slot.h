#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

namespace vexlo {

// What the rest of the program may see of one download's child process. The job's worker owns the
// QProcess and is the only thread that touches it; any other thread (the window) reads the state
// here or asks for a stop, and the worker carries the stop out on its own thread.
class DownloadHandle {
public:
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

private:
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
