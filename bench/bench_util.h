#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <ctime>
#include <unistd.h>

// Runs `body` `runs` times and prints the median and the best time in milliseconds.
// Processor time of this process so far (every thread, user and system, since exec), in ms.
inline double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Processor time of the calling thread so far, in ms.
inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline double bench_ms(const char* name, int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        body();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-55s median %9.3f ms   best %9.3f ms   (%d runs)\n", name, median, times.front(), runs);
    std::fflush(stdout);
    return median;
}

// The value at fraction `p` (0 = smallest, 0.5 = median, 1 = largest) of `values`.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

inline double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// For benchmarks that paint on a real X server: without a display, starts this program again under
// xvfb-run (which never returns here); returns false only when that cannot be done.
inline bool run_on_an_x_server(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsSet("VEXLO_BENCH_UNDER_XVFB"))
        return true;
    setenv("VEXLO_BENCH_UNDER_XVFB", "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1920x1080x24 -nolisten tcp")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run (install the xvfb package)");
    return false;
}

// Like bench_ms, and also the calling thread's own processor time: on a machine shared with other
// work the wall time includes waiting for a processor, the thread time does not.
inline void bench_wall_and_cpu(const char* name, int runs, const std::function<void()>& body) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        const double cpu_start = thread_cpu_ms();
        clock.start();
        body();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    std::printf("%-55s median %9.3f ms   best %9.3f ms   thread cpu median %9.3f ms   (%d runs)\n", name,
                median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu), runs);
    std::fflush(stdout);
}
