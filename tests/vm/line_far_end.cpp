/*
 * Plays the far end of the guest's serial line. The constructor makes a socket pair and starts
 * Run, a thread that meters bytes both ways at bytesPerSecond_. The setters, Take and WaitQuiet
 * share its state under mutex_. Bytes from the guest pile up in received_ until Take, and bytes
 * for the guest wait in control_ and out_.
 */
#include "tests/vm/line_far_end.h"

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "tests/vm/line_records.h"

namespace vm_line {

using Clock = std::chrono::steady_clock;

LineFarEnd::LineFarEnd() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("no socket pair");
    ownEnd_ = fds[0];
    guestEnd_ = fds[1];
    // Only the guest end gets the small buffer, so QEMU's writes stall once Run stops reading. The
    // setsockopt result is not checked.
    const int smallest = 1;  // the kernel raises it to its minimum
    ::setsockopt(guestEnd_, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    // WaitQuiet measures quiet from construction until the first byte arrives.
    lastByte_ = Clock::now();
    // The thread starts last, once every field it reads is set.
    thread_ = std::thread([this] { Run(); });
}

LineFarEnd::~LineFarEnd() {
    // The thread is stopped and joined before any descriptor is closed, so Run never uses a closed
    // one.
    stop_ = true;
    thread_.join();
    CloseGuestEnd();
    ::close(ownEnd_);
}

void LineFarEnd::CloseGuestEnd() {
    if (guestEnd_ >= 0) ::close(guestEnd_);
    guestEnd_ = -1;
}

void LineFarEnd::SetRate(std::uint32_t bitsPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    // For example, 115200 bit/s gives 11520 bytes/s and 38400 gives 3840.
    bytesPerSecond_ = bitsPerSecond / 10.0;
}

void LineFarEnd::Hold(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
}

void LineFarEnd::SendControl(unsigned char byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    control_.push_back(byte);
}

void LineFarEnd::SendRecords(int perSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordsPerSecond_ = perSecond;
}

std::string LineFarEnd::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(received_, {});
}

bool LineFarEnd::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Quiet is checked before the limit, so a line that is quiet just as the limit runs
            // out still gives true.
            if (Clock::now() - lastByte_ >= quiet) return true;
        }
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LineFarEnd::Run() {
    // A real line does not wait for the host's scheduler: ahead of QEMU's threads where allowed.
    sched_param p{};
    p.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    constexpr auto kStep = std::chrono::microseconds(250);
    // Credit carried over from one step to the next, at most two milliseconds of line time, so
    // that a late wake-up is made up without a burst faster than the line.
    double readCredit = 0, sendCredit = 0;
    auto last = Clock::now(), nextRecordAt = last;
    while (!stop_) {
        std::this_thread::sleep_until(last + kStep);
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        std::lock_guard<std::mutex> lock(mutex_);
        // At 11520 bytes/s the cap is 23.04 bytes and a 250 us step adds 2.88 credit. The floor of
        // 2 lets slow rates still reach one whole byte.
        const double cap = std::max(2.0, bytesPerSecond_ * 0.002);
        readCredit = std::min(cap, readCredit + bytesPerSecond_ * elapsed);
        sendCredit = std::min(cap, sendCredit + bytesPerSecond_ * elapsed);

        // While held, read credit still grows up to the cap, so a release takes at most a cap's
        // worth of bytes at once.
        if (!held_ && readCredit >= 1) {
            char buf[64];
            const auto want =
                std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(readCredit));
            const ssize_t n = ::recv(ownEnd_, buf, want, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(buf, static_cast<std::size_t>(n));
                readCredit -= static_cast<double>(n);
                lastByte_ = now;
            }
        }

        if (recordsPerSecond_ > 0 && now >= nextRecordAt) {
            for (char c : Record(nextRecord_++)) out_.push_back(static_cast<unsigned char>(c));
            // The next record is due one period after the last, but never more than 50 ms behind
            // now, so after a late stretch at most 50 ms of records are caught up. At 20 per
            // second the period is 50000 us; each record is 26 bytes.
            nextRecordAt =
                std::max(nextRecordAt + std::chrono::microseconds(1000000 / recordsPerSecond_),
                         now - std::chrono::milliseconds(50));
        } else if (recordsPerSecond_ == 0) {
            // While records are off, the due time follows now, so SendRecords starts with a record
            // at once.
            nextRecordAt = now;
        }
        // Bytes to the guest one at a time, each at its own byte time.
        while (sendCredit >= 1 && (!control_.empty() || !out_.empty())) {
            auto& queue = control_.empty() ? out_ : control_;
            const unsigned char b = queue.front();
            // A refused send leaves the byte at the front of its queue for the next step.
            if (::send(ownEnd_, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL) != 1) break;
            queue.pop_front();
            sendCredit -= 1;
        }
    }
}

}  // namespace vm_line
