#pragma once

#include <functional>

namespace vexlo {

// Starts a short-lived detached worker thread. The body must catch its own failures; anything
// that escapes is swallowed here so that nothing crosses the thread boundary.
void start_worker(std::function<void()> body);

// How many workers are still running. The program's exit path uses it: workers never keep the
// program alive, so when some still run at exit the process ends without waiting for them.
int running_workers();

} // namespace vexlo
