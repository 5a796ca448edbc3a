#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vexlo {

// Writes whole files on a thread of its own, each through the store's atomic writer (new bytes on
// the disk before the old file is replaced), so a caller on the window thread never waits for the
// disk. Per file, the newest bytes handed over win: bytes still waiting when newer ones arrive are
// dropped, and writes of one file happen in the order they were handed over. The thread starts
// with the first write and sleeps while there is nothing to write.
class BackgroundWriter {
public:
    // Told on the writer's thread after each write: the file, and why it failed (empty when it
    // was written).
    using Written = std::function<void(const QString& path, const QString& failure)>;

    explicit BackgroundWriter(Written on_written = {});
    // Writes what is still waiting, then ends the thread.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    void write(const QString& path, QByteArray bytes);
    // Returns once everything handed over so far is written (or has failed).
    void flush();

private:
    void run();

    Written on_written_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    QHash<QString, QByteArray> waiting_;
    QStringList order_; // the waiting files, oldest first
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vexlo
