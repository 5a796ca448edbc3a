#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vexlo {

// The ffplay process of one background-audio pass as the window thread sees it. The worker owns
// the QProcess itself; the window thread reaches the process through its id only.
struct BackgroundAudioProcess {
    qint64 pid = 0;
    quint64 pass = 0; // tells this pass from the next one
};

// One background-audio worker thread.
struct BackgroundAudioWorker {
    std::thread::id thread_id; // set by the worker when it begins
    bool alive = true;         // false once it has let go of the slots (under the mutex)
};

// The state background audio shares between the window thread and its worker. One mutex guards
// both slots and is held for each test-and-change, never while waiting: waits for a process or a
// worker to end are waits on `changed`, which releases it. The worker tests the stop flag and
// stores its new process under the same mutex, so a stop either finds the new process or keeps
// the worker from starting one.
struct BackgroundAudio {
    std::mutex mutex;
    // Signalled whenever the worker empties the process slot or ends.
    std::condition_variable changed;
    std::optional<BackgroundAudioProcess> _background_audio_process; // the pass playing now
    std::shared_ptr<BackgroundAudioWorker> _background_audio_thread; // the worker that loops it
    std::atomic<bool> _background_audio_stop{false};                 // asks the worker to stop
    quint64 passes = 0;                                              // passes started so far
};

} // namespace vexlo
