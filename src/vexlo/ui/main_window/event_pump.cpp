#include "vexlo/ui/main_window/event_pump.h"

#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/download_flow.h"
#include "vexlo/ui/window_commands.h"

#include <chrono>
#include <vector>

namespace vexlo {

EventPump::EventPump(EventPumpParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    timer_.setSingleShot(true);
    timer_.setInterval(INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, &EventPump::poll);
    // A record posted into the empty queue wakes a sleeping pump: the wake is a queued call, so
    // the poll still runs on this thread.
    parts_.queue->set_wake([this] {
        QMetaObject::invokeMethod(
            this, [this] { wake(); }, Qt::QueuedConnection);
    });
    timer_.start(INTERVAL_MS);
}

qint64 EventPump::now() const {
    if (parts_.now_ms)
        return parts_.now_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void EventPump::wake() {
    // A poll under way takes the record itself and then arms the next poll or sleeps.
    if (stopped_ || polling_ || timer_.isActive())
        return;
    asleep_ = false;
    // The interval runs from the end of the last poll: when it has passed, the record need not
    // wait any longer.
    const qint64 since = last_poll_end_ ? now() - *last_poll_end_ : INTERVAL_MS;
    if (since >= INTERVAL_MS) {
        poll();
        return;
    }
    timer_.start(static_cast<int>(INTERVAL_MS - since));
}

EventPump::~EventPump() {
    parts_.queue->set_wake({});
}

void EventPump::stop() {
    stopped_ = true;
    timer_.stop();
}

void EventPump::poll() {
    // A timer that fires while a handler's message box runs events leaves the record to the poll
    // under way, which re-arms when it ends.
    if (polling_)
        return;
    polling_ = true;
    const struct Done {
        bool& polling;
        ~Done() { polling = false; }
    } done{polling_};
    if (parts_.poll_started)
        parts_.poll_started();
    // Take what is queued now, handle it in order, and look again: records posted meanwhile, also
    // by a handler, belong to this poll too.
    std::vector<EngineEvent> batch;
    while (true) {
        batch.clear();
        while (auto event = parts_.queue->try_take()) {
            // A cancelled job's late records change nothing.
            if (!parts_.downloads.hears(*event))
                continue;
            batch.push_back(std::move(*event));
        }
        if (batch.empty())
            break;
        for (std::size_t i = 0; i < batch.size();) {
            // A run of "progress" and "log" records touches two independent things: the progress
            // texts, which each record overwrites, and the log pane, which each line extends. So
            // the run's lines are appended in one go and only each job's last progress record is
            // handled: the window ends as if each record had been handled in turn, and a fast
            // download's burst costs one update per poll.
            std::size_t run_end = i;
            while (run_end < batch.size() &&
                   (batch[run_end].kind() == EventKind::Progress || batch[run_end].kind() == EventKind::Log))
                ++run_end;
            if (run_end > i + 1) {
                QStringList lines;
                std::vector<const EngineEvent*> last_progress; // one per job, in the order of their last
                for (std::size_t k = i; k < run_end; ++k) {
                    const EngineEvent& record = batch[k];
                    if (record.kind() == EventKind::Log) {
                        lines << record.message();
                        parts_.downloads.note_log(record);
                        continue;
                    }
                    std::erase_if(last_progress,
                                  [&](const EngineEvent* seen) { return seen->job() == record.job(); });
                    last_progress.push_back(&record);
                }
                parts_.guard.guarded(QStringLiteral("Showing the download's progress"), [&] {
                    if (!lines.isEmpty())
                        parts_.log(lines);
                    for (const EngineEvent* progress : last_progress)
                        parts_.flow.take(*progress);
                });
                i = run_end;
                continue;
            }
            const EngineEvent& record = batch[i++];
            parts_.guard.guarded(QStringLiteral("Handling the \"%1\" update").arg(record.type()),
                                 [&] { parts_.flow.take(record); });
            if (stopped_)
                return;
        }
    }
    parts_.guard.guarded(QStringLiteral("Watching the downloads"),
                         [this] { parts_.downloads.tell_silent_jobs(); });
    last_poll_end_ = now();
    if (stopped_)
        return;
    // With no worker left and nothing queued, nothing can arrive but through a post, and a post
    // into the empty queue wakes the pump: sleep instead of polling an empty queue.
    if (running_workers() == 0 && parts_.queue->empty()) {
        timer_.stop(); // a poll run by hand between two timed ones leaves none pending either
        asleep_ = true;
        return;
    }
    timer_.start(INTERVAL_MS);
}

} // namespace vexlo
