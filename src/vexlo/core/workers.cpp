/*
 * Runs each body on its own detached thread, counted in g_running from before the thread starts
 * until the body returns or throws.
 */
#include "vexlo/core/workers.h"

#include <atomic>
#include <thread>

namespace vexlo {

namespace {
std::atomic<int> g_running{0};
}

void start_worker(std::function<void()> body) {
    g_running.fetch_add(1);
    std::thread([body = std::move(body)]() {
        try {
            body();
        } catch (...) {
        }
        g_running.fetch_sub(1);
    }).detach();
}

int running_workers() {
    return g_running.load();
}

} // namespace vexlo
