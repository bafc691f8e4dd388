/*
 * Answers the guest's line requests: each public function drives the test port through the
 * program's serial layer and the handle hComm, then formats what it measured as "key=value"
 * fields. Open leaves the port in hComm, and later Stream, Fill and Close requests use it as they
 * find it. CloseRunning, ExitHeld and Exclusive open and close the port themselves. Timings come
 * from the steady clock, and StoppedMicros is read around each timed step so the host can tell
 * close or exit time apart from time the machine stood still. ExitHeld and Exclusive fork
 * children, hear from them over pipes, and reap each child within a time limit.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_serial.h"
#include "serial/serial_port.h"
#include "tests/support/percentile.h"
#include "tests/vm/guest_line.h"
#include "tests/vm/line_records.h"
#include "tests/vm/stop_watch.h"

namespace vm_guest {
namespace {

using Clock = std::chrono::steady_clock;

// The program's own port selection (serial/serial_port.h) of the row that runs at `rate`; every
// COMn names the test port (guest_main.cpp). The port is hComm.
HANDLE OpenOrThrow(std::uint32_t rate) {
    // The matching row's position in kPortTable is the index SelectPort takes. Only the first row
    // with that rate is ever used.
    const auto row = std::find_if(serial::kPortTable.begin(), serial::kPortTable.end(),
                                  [rate](const serial::PortRow& r) { return r.rate == rate; });
    if (row == serial::kPortTable.end())
        throw std::runtime_error("no port runs at " + std::to_string(rate));
    // SelectPort's result is set only on failure, where it carries a reason; an empty result
    // leaves the open port in hComm.
    if (const auto failure =
            serial::SelectPort(static_cast<std::size_t>(row - serial::kPortTable.begin())))
        throw std::runtime_error("open failed: " + failure->reason);
    return hComm;
}

// Closes hComm as a port selection would, and forgets it.
void ClosePort() {
    CloseHandle(hComm);
    // INVALID_HANDLE_VALUE marks that no port is open, so a later close or open does not act on
    // the old handle.
    hComm = INVALID_HANDLE_VALUE;
}

// Only the exclusive open, the part that decides who gets the port.
HANDLE OpenExclusive() {
    // Share mode 0 asks for sole use. A refusal gives INVALID_HANDLE_VALUE, and its reason is read
    // from GetLastError, which Exclusive reports as numbers.
    return CreateFileA(kDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

double MicrosSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The handle is used as a file descriptor for TIOCOUTQ, the count of bytes still waiting in the
// output queue. If the ioctl fails, the answer stays 0.
int Queued(HANDLE h) {
    int queued = 0;
    ::ioctl(static_cast<int>(reinterpret_cast<std::intptr_t>(h)), TIOCOUTQ, &queued);
    return queued;
}

// Writes bytes `from`..`from + count` of the test stream one or two at a time, as a file transfer
// does; adds each call's time in microseconds to `times` and keeps the largest queue seen.
void WriteStream(HANDLE h, std::uint64_t from, std::uint64_t count, std::vector<double>& times,
                 int& queueMax) {
    // i advances by what each call wrote. Offsets 0 and 1 go one byte at a time; from i=2 on,
    // calls alternate two and one bytes (i=2 writes 2, i=4 writes 1, i=5 writes 2). A lone last
    // byte goes alone: with count 3, i=2 has one byte left, so n=1.
    for (std::uint64_t i = 0; i < count;) {
        // Both bytes are always built but only the first n are sent. Offsets continue from `from`,
        // so separate calls form one unbroken stream.
        unsigned char b[2] = {vm_line::StreamByte(from + i), vm_line::StreamByte(from + i + 1)};
        const DWORD n = (i % 3 == 2 && count - i >= 2) ? 2 : 1;
        DWORD written = 0;
        const auto t0 = Clock::now();
        // Only the WriteFile call is timed; the queue is read afterwards, outside the measure.
        const BOOL ok = WriteFile(h, b, n, &written, nullptr);
        times.push_back(MicrosSince(t0));
        // A short write counts as a failure, reported with its offset i within this call.
        if (!ok || written != n)
            throw std::runtime_error("write failed at byte " + std::to_string(i) + ", error " +
                                     std::to_string(GetLastError()));
        queueMax = std::max(queueMax, Queued(h));
        i += n;
    }
}

// WriteFileNow until the line has taken nothing for 300 ms or 5 s have passed; the bytes taken.
std::uint64_t FillPort(HANDLE h) {
    std::uint64_t written = 0;
    const auto start = Clock::now();
    auto moved = start;
    while (Clock::now() - moved < std::chrono::milliseconds(300) &&
           Clock::now() - start < std::chrono::seconds(5)) {
        unsigned char b[64];
        // The bytes continue from `written`, so after a partial write the stream resumes exactly
        // where the line stopped taking it.
        for (std::size_t i = 0; i < sizeof b; ++i) b[i] = vm_line::StreamByte(written + i);
        DWORD n = 0;
        if (!WriteFileNow(h, b, sizeof b, &n)) throw std::runtime_error("write failed");
        written += n;
        // Only a call that took bytes resets `moved`, which starts the 300 ms quiet window again.
        if (n > 0) moved = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return written;
}

// Waits for a child's end, at most `limit`; its wait status, or -1 when it is still running.
int Reap(pid_t pid, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    int status = 0;
    // Any non-zero waitpid result ends the wait, an error included.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return status;
}

// Reads one value from a pipe within `limit`; false when none came.
template <typename T>
bool ReadWithin(int fd, T& value, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    // One poll, then one read of sizeof value bytes. The result is false on a timeout, a poll
    // error or a short read.
    return ::poll(&p, 1, limitMs) == 1 && ::read(fd, &value, sizeof value) == sizeof value;
}

// Used both as the user id and as the group id.
constexpr uid_t kUser = 1000;  // a user without privileges, in the port's group

}  // namespace

// The answer has no fields.
std::string Open(std::uint32_t rate) {
    OpenOrThrow(rate);
    return "";
}

// The stream starts at offset 0. Percentile 100 is the slowest call.
std::string Stream(std::uint64_t count) {
    std::vector<double> times;
    int queueMax = 0;
    WriteStream(hComm, 0, count, times, queueMax);
    using quenby_test::Percentile;
    return "written=" + std::to_string(count) + " queue_max=" + std::to_string(queueMax) +
           " p50_us=" + std::to_string(Percentile(times, 50)) +
           " p99_us=" + std::to_string(Percentile(times, 99)) +
           " max_us=" + std::to_string(Percentile(times, 100));
}

std::string Fill() {
    const std::uint64_t written = FillPort(hComm);
    return "written=" + std::to_string(written) + " queued=" + std::to_string(Queued(hComm));
}

std::string Close() {
    // Reading StoppedMicros on both sides of the close lets the host take the machine's stopped
    // time out of close_us.
    const double stopped0 = StoppedMicros();
    const auto t0 = Clock::now();
    CloseHandle(hComm);
    const double us = MicrosSince(t0);
    hComm = INVALID_HANDLE_VALUE;
    return "close_us=" + std::to_string(us) +
           " stopped_us=" + std::to_string(StoppedMicros() - stopped0);
}

std::string CloseRunning(std::uint32_t rate, int rounds, std::uint64_t count) {
    std::vector<double> times, closes, running;
    int queueMax = 0;
    std::uint64_t written = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each round opens the port anew and carries on the stream from `written`, so the far end
        // sees one stream. For example, rounds 3 and count 100 write offsets 0-99, 100-199 and
        // 200-299 and report written=300.
        WriteStream(OpenOrThrow(rate), written, count, times, queueMax);
        written += count;
        const double stopped0 = StoppedMicros();
        const auto t0 = Clock::now();
        ClosePort();
        closes.push_back(MicrosSince(t0));
        // The close time less the stopped time during that close: a 12000 us close with 9000 us
        // stopped counts 3000.
        running.push_back(closes.back() - (StoppedMicros() - stopped0));
    }
    using quenby_test::Percentile;
    return "written=" + std::to_string(written) +
           " close_p50_us=" + std::to_string(Percentile(closes, 50)) +
           " close_max_us=" + std::to_string(Percentile(closes, 100)) +
           " close_max_running_us=" + std::to_string(Percentile(running, 100));
}

std::string ExitHeld(std::uint32_t rate) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    // The child fills the port and sends written and queued as two 64-bit values. Exit code 2
    // means the open failed and 3 means the report could not be written.
    if (pid == 0) {
        ::close(ready[0]);
        HANDLE h = INVALID_HANDLE_VALUE;
        try {
            h = OpenOrThrow(rate);
        } catch (const std::exception&) {
            ::_exit(2);
        }
        const std::uint64_t written = FillPort(h);
        const std::int64_t queued = Queued(h);
        const std::int64_t report[2] = {static_cast<std::int64_t>(written), queued};
        if (::write(ready[1], report, sizeof report) != sizeof report) ::_exit(3);
        std::exit(0);  // the port stays open: the process's end releases it
    }
    ::close(ready[1]);
    std::int64_t report[2] = {0, 0};
    // Waits up to 10 s for the report. Timing starts only after it, so exit_us covers the child's
    // end with the line full.
    const bool filled = ReadWithin(ready[0], report, 10000);
    const double stopped0 = StoppedMicros();
    const auto t0 = Clock::now();
    ::close(ready[0]);
    const int status = Reap(pid, std::chrono::seconds(60));
    const double exitUs = MicrosSince(t0);
    const double stoppedUs = StoppedMicros() - stopped0;
    // The checks come after the reap, so a child that never reported is still waited for, up to 60
    // s.
    if (!filled) throw std::runtime_error("the child never filled the line");
    if (status == -1) throw std::runtime_error("the child did not end within 60 s");
    bool reopened = true;
    try {
        // An open straight after the reap shows whether the child's end let go of the port.
        // ClosePort runs either way.
        OpenOrThrow(rate);
    } catch (const std::exception&) {
        reopened = false;
    }
    ClosePort();
    return "written=" + std::to_string(report[0]) + " queued=" + std::to_string(report[1]) +
           " exit_us=" + std::to_string(exitUs) + " stopped_us=" + std::to_string(stoppedUs) +
           " reopen=" + (reopened ? "1" : "0");
}

std::string Exclusive() {
    // Owner root, group kUser, mode 0660: the user reaches the port only through its group.
    if (::chown(kDevice, 0, kUser) != 0 || ::chmod(kDevice, 0660) != 0)
        throw std::runtime_error("cannot hand the port to the user");
    // The holder: opens as the user, says how it went, and closes when told.
    int said[2], told[2];
    if (::pipe(said) != 0 || ::pipe(told) != 0) throw std::runtime_error("no pipe");
    const pid_t holder = ::fork();
    if (holder == 0) {
        // setgid comes first, because once the uid is dropped the process may no longer change its
        // group.
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
        HANDLE h = OpenExclusive();
        // 0 means the open succeeded; otherwise the GetLastError code is sent. The holder keeps
        // the handle until a byte arrives on told.
        const std::int32_t error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (::write(said[1], &error, sizeof error) != sizeof error) ::_exit(3);
        char go;
        if (::read(told[0], &go, 1) != 1) ::_exit(4);
        CloseHandle(h);
        ::_exit(0);
    }
    std::int32_t holderError = -1;
    const bool held = ReadWithin(said[0], holderError, 10000);
    // A second opener as the same user: the lock, then a plain open that asks for no lock.
    const pid_t second = ::fork();
    // The second child's two codes go over the same said pipe, which is read only after the
    // holder's value has been taken. They are the exclusive open's error and the errno of a plain
    // open (0 when it opened).
    if (second == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
        HANDLE h = OpenExclusive();
        const std::int32_t report[2] = {
            h == INVALID_HANDLE_VALUE ? static_cast<std::int32_t>(GetLastError()) : 0,
            ::open(kDevice, O_RDWR | O_NOCTTY | O_NONBLOCK) < 0 ? errno : 0};
        if (::write(said[1], report, sizeof report) != sizeof report) ::_exit(3);
        ::_exit(0);
    }
    std::int32_t secondReport[2] = {-1, -1};
    // Entries stay -1 when no report came within 10 s.
    ReadWithin(said[0], secondReport, 10000);
    Reap(second, std::chrono::seconds(10));
    // Root tries while the holder still has the port; rootError 0 means root got it.
    HANDLE root = OpenExclusive();
    const std::int32_t rootError = root == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (root != INVALID_HANDLE_VALUE) CloseHandle(root);
    // The byte on told lets the holder close, so the open after the reap shows whether the port is
    // free again.
    if (::write(told[1], "x", 1) != 1) throw std::runtime_error("holder gone");
    const int holderStatus = Reap(holder, std::chrono::seconds(10));
    HANDLE after = OpenExclusive();
    const bool reopened = after != INVALID_HANDLE_VALUE;
    if (reopened) CloseHandle(after);
    for (int fd : {said[0], said[1], told[0], told[1]}) ::close(fd);
    // holderStatus is 0 only for a child that was reaped and exited with code 0. Reap's -1 or any
    // other exit counts as the holder failing.
    if (!held || holderStatus != 0) throw std::runtime_error("the holder failed");
    return "holder=" + std::to_string(holderError) + " second=" + std::to_string(secondReport[0]) +
           " plain_errno=" + std::to_string(secondReport[1]) +
           " root=" + std::to_string(rootError) + " after=" + (reopened ? "1" : "0");
}

}  // namespace vm_guest
