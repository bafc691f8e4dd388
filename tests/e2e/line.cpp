/*
 * Provides the test's end of a serial line: a pseudo-terminal pair whose master the reader drains,
 * plus a probe descriptor on the slave. The probe only reads the input queue's size and the port
 * settings, and applies speed changes. Anything read from the master goes to the reader, never
 * through the probe.
 */
#include "tests/e2e/line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/board_output.h"

namespace e2e {

using namespace std::chrono_literals;
using quenby_test::Clock;

Line::Line() {
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal.
    probe_ = ::open(Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe_ < 0) throw std::runtime_error("cannot open " + Slave());
}

Line::~Line() {
    far_.Stop();
    if (probe_ >= 0) ::close(probe_);
}

std::string Line::Expect(const std::string& expected, quenby_test::Clock::duration limit) {
    WaitFor(expected.size(), limit);
    // The extra half second lets bytes beyond the expected ones arrive, so Got() shows them.
    std::this_thread::sleep_for(500ms);
    return Got();
}

void Line::Unplug() {
    far_.Stop();
    // Closing the master hangs up the slave side that the program holds.
    pty_.CloseMaster();
}

int Line::Queued() const {
    int n = 0;
    // Yields -1 when FIONREAD fails, which WaitDrained treats as not empty.
    return ::ioctl(probe_, FIONREAD, &n) == 0 ? n : -1;
}

bool Line::WaitDrained(quenby_test::Clock::duration limit) {
    int emptyChecks = 0;
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        // Any nonzero or failed reading resets the count.
        emptyChecks = Queued() == 0 ? emptyChecks + 1 : 0;
        if (emptyChecks >= 2) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

termios Line::Settings() const {
    termios t{};
    if (::tcgetattr(probe_, &t) != 0) throw std::runtime_error("tcgetattr " + Slave());
    return t;
}

void Line::SetSpeed(speed_t speed) const {
    termios t = Settings();
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(probe_, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr " + Slave());
}

void Line::Chmod(mode_t mode) const {
    if (::chmod(Slave().c_str(), mode) != 0) throw std::runtime_error("chmod " + Slave());
}

void SendRampBounds(const Line& line, int ramp) {
    line.Send(quenby_test::RampRecord(0) + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line.Send(quenby_test::RampRecord(ramp - 1) + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace e2e
