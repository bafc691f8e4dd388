#include "platform/line_pacing.h"
#include "platform/drain_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace {

using namespace line_pacing;
using std::chrono::microseconds;

TEST(LinePacing, RatesAndQueueLimits) {
    const struct {
        std::uint32_t bitsPerSecond, bitsPerCharacter, bytesPerSecond, limit;
    } cases[] = {
        {115200, 10, 11520, 576},  // 8N1: 50 ms of line time
        {38400, 10, 3840, 192},
        {115200, 12, 9600, 480},  // 8E2
        {4000000, 10, 400000, 20000},
        {300, 10, 30, 1},  // under a byte in 50 ms: one byte at a time
        {50, 8, 6, 1},
        {0, 10, 0, 0},  // rate unknown: no limit of its own
        {9600, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesPerSecond(c.bitsPerSecond, c.bitsPerCharacter), c.bytesPerSecond)
            << c.bitsPerSecond << "/" << c.bitsPerCharacter;
        EXPECT_EQ(QueueLimit(c.bytesPerSecond), c.limit) << c.bytesPerSecond << " B/s";
    }
}

TEST(LinePacing, AWriteFillsTheQueueUpToItsLimitAndNoFurther) {
    const struct {
        std::uint32_t queued, toWrite, bytesPerSecond, now;
    } cases[] = {
        {0, 1, 11520, 1},         // empty line: the byte goes
        {0, 2, 11520, 2},         // CR LF together
        {574, 2, 11520, 2},       // exactly fills the limit
        {575, 2, 11520, 1},       // room for one: the rest waits
        {576, 1, 11520, 0},       // full: wait
        {4095, 1, 11520, 0},      // a deep queue left by someone else
        {0, 100000, 11520, 576},  // a large write goes in limit-sized steps
        {100, 100000, 3840, 92},
        {0, 1, 30, 1},  // a slow line still takes one byte into an empty queue
        {1, 1, 30, 0},
        {0, 0, 11520, 0},     // nothing to write
        {4095, 300, 0, 300},  // rate unknown: the driver's buffer is the limit
        {0, 100000, 0, 100000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesToQueue(c.queued, c.toWrite, c.bytesPerSecond), c.now)
            << c.queued << " queued, " << c.toWrite << " to write at " << c.bytesPerSecond
            << " B/s";
}

TEST(LinePacing, ACloseWaitsForTheQueuesLineTimeAtMostAShortWhile) {
    const struct {
        std::uint32_t queued, bytesPerSecond;
        microseconds wait;
    } cases[] = {
        {0, 11520, microseconds{0}},  // nothing queued: no wait
        {0, 0, microseconds{0}},
        {576, 11520, microseconds{50000}},  // a full paced queue: its 50 ms
        {1, 11520, microseconds{86}},
        {192, 3840, microseconds{50000}},
        {4096, 11520, kCloseWait},  // a deep queue: the bound, then the rest is dropped
        {1, 5, kCloseWait},
        {1, 0, kCloseWait},           // rate unknown
        {0xFFFFFFFF, 1, kCloseWait},  // no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(DrainWait(c.queued, c.bytesPerSecond), c.wait)
            << c.queued << " queued at " << c.bytesPerSecond << " B/s";
}

}  // namespace

namespace {

TEST(LinePacing, StalledCloseWaitIsTheSerialCoresBoundForAStalledTransmitter) {
    using line_pacing::StalledCloseWait;
    using std::chrono::microseconds;
    // Twice (16 bytes' line time + 20 ms), plus 8 ms.
    EXPECT_EQ(StalledCloseWait(11520), microseconds{2 * (1388 + 20000) + 8000});
    EXPECT_EQ(StalledCloseWait(3840), microseconds{2 * (4166 + 20000) + 8000});
    EXPECT_EQ(StalledCloseWait(0), StalledCloseWait(3840)) << "rate unknown: the slowest port";
    // It leaves a close on a held line at least 20 ms of its bound for the line to move again.
    EXPECT_LT(StalledCloseWait(3840) + std::chrono::milliseconds(20),
              line_pacing::kHeldCloseBudget);
}

}  // namespace

namespace {

// A close's looks at a port, one a millisecond from 0 ms, none while the machine is stopped
// (stopFrom..stopTo); the queue leaves `perLoad` bytes every `loadEvery` ms, or none (a held
// line). The millisecond of the look at which the close gives up, or -1 when the queue emptied.
struct Looks {
    int startMs;  // the close's start, relative to its first look
    std::uint32_t bytesPerSecond, queued, perLoad;
    int loadEvery;
    std::optional<bool> transmitterEmpty;
    int stopFrom = -1, stopTo = -1;
};

int GiveUpAt(const Looks& l) {
    using Clock = line_pacing::DrainWatch::Clock;
    const Clock::time_point t0{};
    line_pacing::DrainWatch watch(t0 + std::chrono::milliseconds(l.startMs), l.bytesPerSecond);
    for (int ms = 0; ms < 2000; ++ms) {
        if (ms >= l.stopFrom && ms < l.stopTo) continue;
        const std::uint32_t left =
            l.loadEvery == 0
                ? l.queued
                : l.queued - std::min<std::uint32_t>(l.queued, l.perLoad * (ms / l.loadEvery));
        if (left == 0) return -1;
        if (watch.GiveUp(t0 + std::chrono::milliseconds(ms), left, l.transmitterEmpty)) return ms;
    }
    return 2000;
}

TEST(DrainWatch, OutputThatKeepsLeavingGetsItsTimeAndAHeldQueueItsBudget) {
    const struct {
        const char* what;
        Looks looks;
        int givesUpAt;
    } cases[] = {
        {"a full queue leaving in FIFO loads", {0, 11520, 576, 16, 1, false}, -1},
        {"at 38400 bit/s", {0, 3840, 192, 16, 4, false}, -1},
        {"a USB adapter's packets every 16 ms", {0, 11520, 200, 62, 16, std::nullopt}, -1},
        {"a queue too deep for the wait", {0, 11520, 4096, 16, 1, false}, 100},
        {"held, transmitter state unknown", {0, 11520, 500, 0, 0, std::nullopt}, 80},
        // The descriptor's close then waits for the transmitter: the standstill decides.
        {"held with bytes in the transmitter", {0, 11520, 500, 0, 0, false}, 30},
        {"held, the close started 60 ms before", {-60, 11520, 500, 0, 0, std::nullopt}, 30},
        // The machine stops for 60 ms: that time is no standstill, and output that keeps leaving
        // gets the unseen time on top of its wait.
        {"held, machine stopped at 10 ms", {0, 11520, 500, 0, 0, std::nullopt, 10, 70}, 86},
        {"moving, machine stopped at 20 ms", {0, 11520, 4096, 16, 1, false, 20, 80}, 156},
        {"stopped for a second: the wait still ends", {0, 11520, 4096, 1, 1, false, 5, 1005}, 1005},
    };
    for (const auto& c : cases) EXPECT_EQ(GiveUpAt(c.looks), c.givesUpAt) << c.what;
}

}  // namespace
