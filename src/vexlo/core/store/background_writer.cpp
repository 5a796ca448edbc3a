/*
 * Callers leave bytes in a queue guarded by mutex_, and a single thread in run() takes them out
 * and writes them. work_ wakes that thread for new bytes or for stopping; idle_ wakes flush() once
 * the queue is empty and no write is under way.
 */
#include "vexlo/core/store/background_writer.h"

#include "vexlo/core/store/storage.h"

namespace vexlo {

BackgroundWriter::BackgroundWriter(Written on_written) : on_written_(std::move(on_written)) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundWriter::write(const QString& path, QByteArray bytes) {
    {
        std::lock_guard lock(mutex_);
        // A path already waiting keeps its place in the queue and only its bytes change.
        if (!waiting_.contains(path))
            order_ << path;
        waiting_.insert(path, std::move(bytes));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

void BackgroundWriter::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return order_.isEmpty() && !writing_; });
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [this] { return stopping_ || !order_.isEmpty(); });
        if (order_.isEmpty()) // stopping, and everything is written
            return;
        const QString path = order_.takeFirst();
        const QByteArray bytes = waiting_.take(path);
        writing_ = true;
        // Unlocked during the write and the callback, so write() can queue more meanwhile. The
        // callback must not call flush(): writing_ stays true until it returns, so the wait would
        // not end.
        lock.unlock();
        QString failure;
        try {
            write_file_atomically(path, bytes);
        } catch (const StorageError& e) {
            failure = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            failure = QStringLiteral("Could not write %1: %2").arg(path, QString::fromUtf8(e.what()));
        }
        if (on_written_)
            on_written_(path, failure);
        lock.lock();
        writing_ = false;
        if (order_.isEmpty())
            idle_.notify_all();
    }
}

} // namespace vexlo
