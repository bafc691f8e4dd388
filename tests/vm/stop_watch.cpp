/*
 * A detached thread at the highest FIFO priority wakes every millisecond and adds to stoppedUs the
 * lateness of any wake more than 3 ms after the last one. StoppedMicros reads that sum at any
 * time.
 */
#include "tests/vm/stop_watch.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace vm_guest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWake = std::chrono::milliseconds(1);
constexpr auto kLate = std::chrono::milliseconds(3);  // later than this is a stop
std::atomic<double> stoppedUs{0};

void Watch() {
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    auto last = Clock::now();
    for (;;) {
        std::this_thread::sleep_until(last + kWake);
        const auto now = Clock::now();
        if (now - last > kLate)
            stoppedUs += std::chrono::duration<double, std::micro>(now - last - kWake).count();
        last = now;
    }
}

}  // namespace

void StartStopWatch() {
    std::thread(Watch).detach();
}

double StoppedMicros() {
    return stoppedUs.load();
}

}  // namespace vm_guest
