#pragma once

// One way for work done off the window thread to report back: a worker runs the work, and its
// answer is handed to the window thread, to an object that may have gone in the meantime (a
// closed window then gets nothing). No poll, no nested event loop, no thread of the caller's own.

#include "vexlo/core/engine/workers.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexlo {

// The way back to the window thread for one object. Made on the window thread; its copies may be
// used from any thread.
class WindowThreadRelay {
public:
    explicit WindowThreadRelay(QObject* receiver);
    // Runs `call` on the window thread soon, unless the receiver is gone by then. Calls posted
    // from one thread run in the order they were posted.
    void post(std::function<void()> call) const;

private:
    // Read only on the window thread; workers only copy the shared pointer.
    std::shared_ptr<QPointer<QObject>> receiver_;
};

// What a piece of background work gave: its value, or the failure it ended with.
template <typename Result> class BackgroundOutcome {
public:
    static BackgroundOutcome of(Result value) {
        BackgroundOutcome outcome;
        outcome.value_ = std::move(value);
        return outcome;
    }
    static BackgroundOutcome failed(std::exception_ptr failure) {
        BackgroundOutcome outcome;
        outcome.failure_ = std::move(failure);
        return outcome;
    }
    // The work's value; throws what the work threw.
    const Result& get() const {
        if (failure_)
            std::rethrow_exception(failure_);
        return *value_;
    }

private:
    std::optional<Result> value_;
    std::exception_ptr failure_;
};

// Runs `work` on a worker thread, then `done` with its outcome on the window thread, while
// `receiver` still exists. Call on the window thread.
template <typename Result>
void run_in_background(QObject* receiver, std::function<Result()> work,
                       std::function<void(const BackgroundOutcome<Result>&)> done) {
    const WindowThreadRelay relay(receiver);
    start_worker([relay, work = std::move(work), done = std::move(done)] {
        auto outcome = std::make_shared<BackgroundOutcome<Result>>();
        try {
            *outcome = BackgroundOutcome<Result>::of(work());
        } catch (...) {
            *outcome = BackgroundOutcome<Result>::failed(std::current_exception());
        }
        relay.post([outcome, done] { done(*outcome); });
    });
}

} // namespace vexlo
