/*
 * Runs functions on detached threads and counts those still running; the count rises before the
 * thread is made, so a worker that has just been started is not missed.
 */
#include "vexlo/core/engine/workers.h"

#include <atomic>
#include <thread>

namespace vexlo {

namespace {
std::atomic<int> g_running{0};
}

void start_worker(std::function<void()> body) {
    g_running.fetch_add(1);
    try {
        std::thread([body = std::move(body)]() {
            try {
                body();
            } catch (...) {
            }
            g_running.fetch_sub(1);
        }).detach();
    } catch (...) {
        g_running.fetch_sub(1); // no thread could be made: nothing runs
        throw;
    }
}

int running_workers() {
    return g_running.load();
}

} // namespace vexlo
