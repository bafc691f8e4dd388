/*
 * GiveUp tracks, look by look, when the queue last shrank (moved_) and how much time went unseen
 * between late looks. It ends the wait at Until(), or once a queue held still passes its budget.
 */
#include "platform/drain_watch.h"

#include <algorithm>

namespace line_pacing {

DrainWatch::DrainWatch(Clock::time_point start, std::uint32_t bytesPerSecond)
    : start_(start), bytesPerSecond_(bytesPerSecond), moved_(start) {}

DrainWatch::Clock::time_point DrainWatch::Until() const {
    return start_ + kCloseWait + std::min<Clock::duration>(unseen_, kCloseWait);
}

bool DrainWatch::GiveUp(Clock::time_point now, std::uint32_t queued,
                        std::optional<bool> transmitterEmpty) {
    if (!lastLook_) {
        moved_ = now;
    } else if (now - *lastLook_ > kLateLook) {
        // Looks at 10 ms and 25 ms leave 10 ms unseen, which moves both Until and the start of the
        // standstill.
        const Clock::duration unseen = now - *lastLook_ - kLateLook;
        unseen_ += unseen;
        moved_ += unseen;
    }
    if (lastQueued_ && queued < *lastQueued_) moved_ = now;
    lastLook_ = now;
    lastQueued_ = queued;

    const bool held = now - moved_ >= kStalledAfter;
    const Clock::time_point heldBudget = start_ + kHeldCloseBudget;
    // An unknown transmitter state counts as empty.
    const Clock::time_point heldUntil = transmitterEmpty.value_or(true)
                                            ? heldBudget
                                            : heldBudget - StalledCloseWait(bytesPerSecond_);
    return now >= Until() || (held && now >= heldUntil);
}

}  // namespace line_pacing
