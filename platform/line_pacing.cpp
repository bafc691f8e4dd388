/*
 * Turns a line's byte rate into queue limits and close waits; a rate of 0 means unknown and
 * selects the no-limit or capped branches.
 */
#include "platform/line_pacing.h"

#include <algorithm>

namespace line_pacing {

std::uint32_t BytesPerSecond(std::uint32_t bitsPerSecond, std::uint32_t bitsPerCharacter) {
    return bitsPerCharacter == 0 ? 0 : bitsPerSecond / bitsPerCharacter;
}

std::uint32_t QueueLimit(std::uint32_t bytesPerSecond) {
    if (bytesPerSecond == 0) return 0;
    // At 38400 bit/s 8N1, 3840 bytes/s gives 192 bytes; 10 bytes/s gives 0, raised to 1.
    const std::uint64_t bytes = std::uint64_t{bytesPerSecond} * kQueuedLineTime.count() / 1000;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(bytes, 1));
}

std::uint32_t BytesToQueue(std::uint32_t queued, std::uint32_t toWrite,
                           std::uint32_t bytesPerSecond) {
    const std::uint32_t limit = QueueLimit(bytesPerSecond);
    if (limit == 0) return toWrite;
    // With a limit of 192, 150 bytes queued and 100 to write, 42 may go now.
    return queued >= limit ? 0 : std::min(toWrite, limit - queued);
}

std::chrono::microseconds DrainWait(std::uint32_t queued, std::uint32_t bytesPerSecond) {
    const std::chrono::microseconds cap = kCloseWait;
    if (queued == 0) return std::chrono::microseconds{0};
    if (bytesPerSecond == 0) return cap;
    // 64-bit arithmetic keeps a large queue times a million from overflowing.
    const std::uint64_t us = std::uint64_t{queued} * 1000000 / bytesPerSecond;
    return std::min(cap, std::chrono::microseconds{static_cast<std::int64_t>(us)});
}

std::chrono::microseconds StalledCloseWait(std::uint32_t bytesPerSecond) {
    constexpr std::uint32_t kSlowest = 3840;
    const std::uint32_t rate = bytesPerSecond == 0 ? kSlowest : bytesPerSecond;
    const std::chrono::microseconds fifo = DrainWait(kUartFifoBytes, rate);
    // At 3840 bytes/s the FIFO takes 4166 µs, so the wait is 2 × 24166 + 8000 = 56332 µs.
    return 2 * (fifo + std::chrono::milliseconds(20)) + std::chrono::milliseconds(8);
}

}  // namespace line_pacing
