/*
 * Runs the receive side: opens the start-up port, then polls it on a fixed 50 ms schedule,
 * stalling once for holdMs as a busy program would. It counts the readings taken and those whose
 * channel values are not ones the far end sends, both overall and after the stall.
 */
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "measure/channel_statistics.h"
#include "measure/receive_poll.h"
#include "serial/serial_port.h"
#include "tests/vm/guest_line.h"
#include "tests/vm/line_records.h"

namespace vm_guest {

std::string Receive(int seconds, int holdMs) {
    // A true result from OpenStartupPort is taken as a failure.
    if (serial::OpenStartupPort()) throw std::runtime_error("the start-up open failed");
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(50);
    measure::ChannelStatistics stats;
    int taken = 0, invented = 0, takenAfter = 0, inventedAfter = 0;
    bool held = holdMs <= 0;
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        // next advances by whole ticks, so the schedule does not drift. After the stall it
        // restarts from now, so missed ticks are not run back to back.
        next += kTick;
        std::this_thread::sleep_until(next);
        // Fires once, at the first tick one second or more in. With holdMs <= 0, held starts true
        // and the stall never happens.
        if (!held && Clock::now() - start >= std::chrono::seconds(1)) {
            // The program busy elsewhere: no tick for the hold-up's time.
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            next = Clock::now();
            held = true;
        }
        const measure::PollResult r = measure::PollPort(stats);
        if (r.updates.empty()) continue;
        const bool madeUp = !vm_line::SentValue(stats.ad0Value, vm_line::kChannel0Base) ||
                            !vm_line::SentValue(stats.ad1Value, vm_line::kChannel1Base);
        ++taken;
        invented += madeUp;
        // The tick right after the stall already counts as after the hold.
        if (holdMs > 0 && held) {
            ++takenAfter;
            inventedAfter += madeUp;
        }
    }
    CloseHandle(hComm);
    hComm = INVALID_HANDLE_VALUE;
    return "taken=" + std::to_string(taken) + " invented=" + std::to_string(invented) +
           " taken_after_hold=" + std::to_string(takenAfter) +
           " invented_after_hold=" + std::to_string(inventedAfter);
}

}  // namespace vm_guest
