#pragma once

// What the guest program does on its serial port, /dev/ttyS1 of the test machine: each call is
// one request from the host and returns the answer's fields ("key=value ..."), or throws
// std::runtime_error with the reason.

#include <cstdint>
#include <string>

namespace vm_guest {

inline constexpr const char* kDevice = "/dev/ttyS1";

// Opens the port through the program's own port selection (serial::SelectPort), choosing the
// row that runs at `rate` (115200 or 38400).
std::string Open(std::uint32_t rate);

// Writes `count` test-stream bytes one or two at a time with WriteFile; reports the output
// queue's maximum after a call and the calls' times.
std::string Stream(std::uint64_t count);

// Writes with WriteFileNow until the line has taken nothing for 300 ms (held) or 5 s passed.
std::string Fill();

// Times CloseHandle of the open port.
std::string Close();

// `rounds` times: open at `rate`, write `count` bytes, close at once. Reports the bytes written
// and the longest close.
std::string CloseRunning(std::uint32_t rate, int rounds, std::uint64_t count);

// A child opens the port at `rate`, fills it while the host holds the line, and ends without
// closing it; reports how long its end took and whether the port opened again at once.
std::string ExitHeld(std::uint32_t rate);

// Exclusive use: a user without privileges holds the port; a second opener of that user and
// root are refused; a plain open by that user is refused too; once it closes, root gets it.
std::string Exclusive();

// COM2 opened by the start-up open on the port, then the receive tick every 50 ms for `seconds`,
// stalled for `holdMs` ms after the first second: readings taken and readings with a channel value
// the far end never sent.
std::string Receive(int seconds, int holdMs);

}  // namespace vm_guest
