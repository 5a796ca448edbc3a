#pragma once

#include "vexlo/core/engine/engine_events.h"

#include <QObject>
#include <QTimer>

#include <functional>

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
};

// Empties the event queue on the window thread: a poll every 150 ms while a worker runs or a
// record waits, asleep otherwise until a post into the empty queue wakes it.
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

private:
    EventPumpParts parts_;
    QTimer timer_;
    bool asleep_ = false;
    bool stopped_ = false;
};

} // namespace vexlo
