#pragma once

// Time the test machine did not run. The machine's host may itself be a virtual machine that
// stops for 5 to 60 ms now and then; the emulated line, the guest's clock reading and the closer
// stop with it, and a timing bound cannot hold across such a stop. A real-time thread that wakes
// every millisecond adds up every wake-up that came more than a few milliseconds late.

#include <chrono>

namespace vm_guest {

// Starts the watching thread; once, before anything is timed.
void StartStopWatch();
// The time the machine stood still since StartStopWatch, in microseconds.
double StoppedMicros();

}  // namespace vm_guest
