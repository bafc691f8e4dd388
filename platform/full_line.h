#pragma once

// How a write waits on a full line, one rule for WriteFile and serial::Write alike: it tries
// again after a pause of 1 ms that doubles up to 16 ms while the line stays full, and starts
// again from 1 ms once the line takes bytes. A tty reports room (POLLOUT) only once most of its
// queue has gone, so pauses find room sooner than waiting for it would.

#include <algorithm>
#include <chrono>

namespace full_line {

inline constexpr std::chrono::milliseconds kFirstPause{1};
inline constexpr std::chrono::milliseconds kLastPause{16};

// The pause after `pause` while the line stays full. A full line frees room at its own pace (a
// pseudo-terminal in 256-byte steps, 22 ms apart at 115200): longer pauses save wake-ups. The
// longest stays well inside the 50 ms of line time a UART keeps queued (platform/line_pacing.h),
// so the line never runs dry while a write waits.
constexpr std::chrono::milliseconds NextPause(std::chrono::milliseconds pause) {
    return std::min(pause * 2, kLastPause);
}

}  // namespace full_line
