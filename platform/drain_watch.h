#pragma once

// How long a close keeps waiting for output still queued on a port, decided look by look from the
// bytes the driver reports queued and whether the UART's transmitter is empty. Output that keeps
// leaving gets up to line_pacing::kCloseWait; a queue that stands still for kStalledAfter is held
// and gets line_pacing::kHeldCloseBudget, less the descriptor's own wait for a transmitter that
// still holds bytes (line_pacing::StalledCloseWait).
//
// Time the closer did not see, because a look came late (the machine, or the virtual machine the
// program runs in, stopped for a moment), counts neither as a standstill nor against kCloseWait: an
// emulated UART in a stopped virtual machine sends nothing either, and a real one that kept
// sending shows it at the next look. The held budget stays counted from the start.

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/line_pacing.h"

namespace line_pacing {

class DrainWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // A running line's queue moves every FIFO load (4 ms at 38400 bit/s) or USB packet (up to
    // 16 ms); a machine busy for a moment must not make it look held.
    static constexpr std::chrono::milliseconds kStalledAfter{30};
    // A look later than this after the one before counts as unseen time.
    static constexpr std::chrono::milliseconds kLateLook{5};

    DrainWatch(Clock::time_point start, std::uint32_t bytesPerSecond);

    // One look at `now`: `queued` bytes in the driver's queue, the transmitter empty or not
    // (nothing when the driver does not say). True when the close stops waiting and drops the
    // rest; called only while something is still queued.
    bool GiveUp(Clock::time_point now, std::uint32_t queued, std::optional<bool> transmitterEmpty);

    // The end of the wait for output that keeps leaving: kCloseWait after the start, plus the
    // unseen time up to another kCloseWait, so that a closer stopped for long still ends.
    Clock::time_point Until() const;

  private:
    Clock::time_point start_;
    std::uint32_t bytesPerSecond_;
    Clock::duration unseen_{};
    std::optional<Clock::time_point> lastLook_;
    Clock::time_point moved_;
    std::optional<std::uint32_t> lastQueued_;
};

}  // namespace line_pacing
