#pragma once

// Reading and writing the one serial port. Every call takes hComm afresh at the moment it touches
// the port; no call keeps a handle across anything that may run a port selection. With no usable
// port (a failed open), nothing is read and every write fails, at once.

#include <chrono>
#include <cstddef>
#include <functional>

namespace serial {

// Received bytes waiting in the port's input queue; 0 when none or no usable port.
std::size_t BytesWaiting();

// Reads at most `count` bytes that are already waiting, into `buffer`. Never waits. Returns how
// many came; 0 on failure, with the buffer untouched.
std::size_t Read(void* buffer, std::size_t count);

// Runs while a write waits for room on a full line, for about `pause`: the caller's own way of
// waiting, e.g. in its event loop, so that what comes meanwhile is handled at once. It may run
// anything, a port selection, a nested transfer or another write included. When it returns
// before `pause` is over, Write sleeps the rest.
using WaitHook = std::function<void(std::chrono::milliseconds pause)>;

// Writes `count` bytes in order and returns once the driver has taken them all; false when the
// port fails or the line takes nothing for kWriteTimeout. The bytes of one call go out together:
// nothing written elsewhere lands between them.
//
// Writes leave in the order they are made. While the line is full, a call waits in `whileWaiting`
// for the pauses of platform/full_line.h and tries again after each. Writes made from the hook
// each go out after every write made before them, so such a write may put the waiting writes'
// bytes on the line first, and it returns once its own have gone. Each try takes hComm afresh, so
// a port selected meanwhile gets the writes still waiting. Once a first byte of a write has gone,
// the rest follows at once on the same port, without the hook (WriteFile, with its own time-out).
// Only the pauses count towards kWriteTimeout, not what the hook runs beyond them.
bool Write(const void* bytes, std::size_t count, const WaitHook& whileWaiting);

}  // namespace serial
