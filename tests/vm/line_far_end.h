#pragma once

// The far end of the test machine's serial line: one end of a socket pair, the other given to
// QEMU as the backend of its emulated 16550A. QEMU sends each byte the guest transmits as soon as
// the socket takes it, so QEMU's end gets the smallest send buffer the kernel allows (a few
// bytes' worth): a far end that stops reading stalls the UART, as a line held stopped does.
//
// A thread takes the guest's bytes no faster than the line's rate, in steps of a quarter of a
// millisecond, and sends bytes to the guest one at a time at that rate: control bytes first,
// then sample records (tests/vm/line_records.h) at a steady rate when asked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vm_line {

class LineFarEnd {
  public:
    // Throws std::runtime_error when the socket pair cannot be had.
    LineFarEnd();
    ~LineFarEnd();
    LineFarEnd(const LineFarEnd&) = delete;
    LineFarEnd& operator=(const LineFarEnd&) = delete;

    // The descriptor to hand to QEMU; closed here once QEMU has its copy.
    int GuestEnd() const { return guestEnd_; }
    void CloseGuestEnd();

    // The line's rate in bit/s, 8N1: bits / 10 bytes a second each way.
    void SetRate(std::uint32_t bitsPerSecond);
    // Stops taking the guest's bytes (true) or takes them again.
    void Hold(bool held);
    // Sends `byte` ahead of any record bytes (XOFF, XON).
    void SendControl(unsigned char byte);
    // Starts a record every 1 / perSecond s; 0 stops after the record being sent.
    void SendRecords(int perSecond);

    // The guest's bytes since the last Take.
    std::string Take();
    // Waits until no byte has come for `quiet`, at most `limit`; false when the line never
    // went quiet.
    bool WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

  private:
    void Run();

    int ownEnd_ = -1, guestEnd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    double bytesPerSecond_ = 11520;
    bool held_ = false;
    std::deque<unsigned char> control_, out_;
    int recordsPerSecond_ = 0;
    std::int32_t nextRecord_ = 0;
    std::string received_;
    std::chrono::steady_clock::time_point lastByte_;
    std::thread thread_;
};

}  // namespace vm_line
