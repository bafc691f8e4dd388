#pragma once

// The small machine the line test runs in: QEMU under TCG with a Debian kernel and an initramfs
// whose init runs the guest program (tests/vm/guest_main.cpp). The console, the guest's ttyS0, is
// QEMU's standard input and output and carries the requests and answers; ttyS1 is an emulated
// 16550A on the far end's socket.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/child.h"

namespace vm_line {

// An answer's fields: "written=400 close_us=812.5" gives {"written", 400}, {"close_us", 812.5}.
using Fields = std::map<std::string, double>;

class TestMachine {
  public:
    // Starts the machine and waits, at most `bootLimit`, for the guest program's first word.
    // Throws std::runtime_error with the console's last lines when it does not come.
    TestMachine(const std::string& kernel, const std::string& initrd, int lineFd,
                std::chrono::seconds bootLimit);
    // Asks the guest to end, then stops QEMU.
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // Sends one request and waits at most `limit` for its answer. Throws std::runtime_error for
    // a failure answer, for none in time, and for a machine that has stopped.
    Fields Ask(const std::string& request, std::chrono::seconds limit);

  private:
    // The next line starting "@ " from the guest; throws when none comes by `until`.
    std::string NextAnswer(std::chrono::steady_clock::time_point until);

    int toGuest_ = -1;
    quenby_test::Pipe fromGuest_;
    pid_t qemu_ = -1;
    std::string console_;  // everything the console printed, for failure messages
    std::size_t scanned_ = 0;
};

}  // namespace vm_line
