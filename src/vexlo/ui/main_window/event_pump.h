#pragma once

#include "vexlo/core/engine/engine_events.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace vexlo {

class CommandGuard;
class DownloadFlow;
class DownloadManager;

struct EventPumpParts {
    EventQueuePtr queue;        // the records the workers post
    DownloadManager& downloads; // which records still count, the job's log lines, silent jobs
    DownloadFlow& flow;         // where each record goes
    CommandGuard& guard;        // each handler runs under it
    std::function<void(const QStringList&)> log; // a run of log lines, appended at once
    std::function<void()> poll_started = {};     // told as each poll begins
    // The monotonic clock, in milliseconds, that the spacing of polls is measured on; by default
    // the steady clock. A test sets its own to place a post at a chosen distance from a poll.
    std::function<qint64()> now_ms = {};
};

// Empties the event queue on the window thread: a poll every 150 ms while a worker runs or a
// record waits, asleep otherwise until a post into the empty queue wakes it. The 150 ms run from
// the end of one poll to the start of the next: a post that wakes the pump is handled at once when
// the last poll ended that long ago, else when the rest of the interval has passed.
class EventPump : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 150;

    explicit EventPump(EventPumpParts parts, QObject* parent = nullptr);
    // Workers may outlive the pump; from then on their posts wake nothing.
    ~EventPump() override;

    // One poll: handles every record queued, also those posted meanwhile, then arms the next poll
    // or sleeps.
    void poll();
    // No poll from now on (the window closes); a poll under way ends after its current record.
    void stop();

    // Whether a next poll will come: its timer is armed, or the pump sleeps and the next posted
    // record arms it. False once stopped.
    bool scheduled() const { return !stopped_ && (timer_.isActive() || sleeping()); }
    // Asleep: no worker runs, the queue was empty at the end of the last poll and nothing was
    // posted since. No timer runs then.
    bool sleeping() const { return !stopped_ && !timer_.isActive() && asleep_; }
    // The wait the pending poll's timer was armed with, in milliseconds; 0 when none is armed.
    int armed_wait_ms() const { return timer_.isActive() ? timer_.interval() : 0; }

private:
    qint64 now() const;
    // Wakes a sleeping pump: polls now, or arms the poll for the rest of the interval.
    void wake();

    EventPumpParts parts_;
    QTimer timer_;
    bool asleep_ = false;
    bool stopped_ = false;
    bool polling_ = false;                // a poll is under way (a handler's message box may run events)
    std::optional<qint64> last_poll_end_; // by now(); none before the first poll
};

} // namespace vexlo
