// The serial layer on the Linux 8250 driver: the guest program (guest_main.cpp) drives the port in
// a small machine while the far end here takes and sends the line's bytes at its rate. The kernel
// and initramfs come from run.sh through QUENBY_VM_KERNEL and QUENBY_VM_INITRD.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/line_pacing.h"
#include "platform/win_serial.h"
#include "tests/vm/line_far_end.h"
#include "tests/vm/line_records.h"
#include "tests/vm/test_machine.h"

namespace vm_line {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A close, or an exit, never takes longer, less the time the machine stood still (stop_watch.h).
constexpr double kCloseLimitUs = 110000;
// The two flow-control bytes the far end sends to stop and restart the guest's output: XOFF (DC3)
// holds it and XON (DC1) releases it.
constexpr unsigned char kXoff = 0x13, kXon = 0x11;

// Builds the `count` bytes a stream should deliver from StreamByte, one index at a time, so that
// everything the far end took can be compared with it in a single test.
std::string Expected(std::uint64_t count) {
    std::string s;
    for (std::uint64_t i = 0; i < count; ++i) s.push_back(static_cast<char>(StreamByte(i)));
    return s;
}

// Figures for the log and the test's XML report.
void Report(const std::string& what, const Fields& fields) {
    // Each field is added as " name=value" in the map's key order. std::to_string prints a double
    // with six decimals, so 400 shows as "400.000000".
    std::string line = "[figures] " + what + ":";
    for (const auto& [k, v] : fields) line += " " + k + "=" + std::to_string(v);
    std::cout << line << std::endl;
    // The same line also goes into the XML report, as a property named by `what` on the test that
    // is running.
    testing::Test::RecordProperty(what, line);
}

class LineTest : public testing::Test {
  protected:
    // One machine serves every test in the suite, because booting under TCG can take minutes. A
    // failure does not throw here. It leaves vm_ null and a reason in failure_, and SetUp then
    // fails each test with that reason.
    static void SetUpTestSuite() {
        const char* kernel = std::getenv("QUENBY_VM_KERNEL");
        const char* initrd = std::getenv("QUENBY_VM_INITRD");
        if (kernel == nullptr || initrd == nullptr) {
            failure_ = "QUENBY_VM_KERNEL and QUENBY_VM_INITRD are not set: run through run.sh";
            return;
        }
        try {
            far_ = std::make_unique<LineFarEnd>();
            // The far end's guest-side descriptor goes to TestMachine's constructor as the line
            // for ttyS1. This process closes its own copy on the next line, and only after the
            // machine has started.
            vm_ = std::make_unique<TestMachine>(kernel, initrd, far_->GuestEnd(), seconds(180));
            far_->CloseGuestEnd();
        } catch (const std::exception& e) {
            failure_ = std::string("the machine did not start: ") + e.what();
        }
    }
    // The machine goes first. Its destructor asks the guest to end while the far end's socket
    // still exists; the far end is released afterwards.
    static void TearDownTestSuite() {
        vm_.reset();
        far_.reset();
    }
    // Every test starts from the same line: 115200, not held, and quiet. Take's result is thrown
    // away, so bytes an earlier test left behind do not show up in this test's first Take. The
    // assertion fails the test when WaitQuiet returns false.
    void SetUp() override {
        ASSERT_TRUE(vm_) << failure_;
        far_->SetRate(115200);
        far_->Hold(false);
        ASSERT_TRUE(far_->WaitQuiet(milliseconds(100), seconds(10)));
        far_->Take();
    }

    // A held line, one way or the other, and its release.
    static void HoldLine(bool byXoff) {
        // With XOFF the guest's port is asked to stop sending. Otherwise the far end stops
        // reading, and the guest's writes back up behind it.
        if (byXoff) {
            far_->SendControl(kXoff);
        } else {
            far_->Hold(true);
        }
    }
    // Both releases are sent whichever hold was used, so the caller does not have to say which.
    // The result of the drain wait is not checked; the next SetUp waits again and asserts.
    static void ReleaseLine() {
        far_->Hold(false);
        far_->SendControl(kXon);
        far_->WaitQuiet(milliseconds(200), seconds(10));
    }

    static inline std::unique_ptr<LineFarEnd> far_;
    static inline std::unique_ptr<TestMachine> vm_;
    static inline std::string failure_;
};

// streamBytes is about 3 s at 10 bits a byte: 115200/10 = 11520 bytes/s, and 36000/11520 ≈ 3.1 s.
// At 38400 it is 12000/3840 ≈ 3.1 s. The close runs write closeRounds × bytesPerRound bytes: 20 ×
// 400 = 8000, or 8 × 150 = 1200.
struct Rate {
    std::uint32_t bits;
    std::uint64_t streamBytes;  // about 3 s of line time
    int closeRounds;
    std::uint64_t bytesPerRound;
};
constexpr Rate kRates[] = {{115200, 36000, 20, 400}, {38400, 12000, 8, 150}};

TEST_F(LineTest, WritesKeepTheQueueShortAndReturnSoon) {
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.bits);
        far_->SetRate(rate.bits);
        // Ask throws on a failure answer, and the exception ends the whole test rather than only
        // this rate. The 60 s limit for the stream is far above its 3 s of line time.
        vm_->Ask("open " + std::to_string(rate.bits), seconds(10));
        const Fields f = vm_->Ask("stream " + std::to_string(rate.streamBytes), seconds(60));
        vm_->Ask("close", seconds(10));
        // The wait lets the last bytes cross the line before Take. Without it, Take could return a
        // short stream.
        ASSERT_TRUE(far_->WaitQuiet(milliseconds(200), seconds(10)));
        Report("stream at " + std::to_string(rate.bits), f);

        // EXPECT_TRUE on == rather than EXPECT_EQ keeps two strings of up to 36000 bytes out of
        // the failure message.
        EXPECT_TRUE(far_->Take() == Expected(rate.streamBytes)) << "the bytes came changed";
        // rate.bits / 10 is bytes a second, at a start bit, 8 data bits and a stop bit: 11520 at
        // 115200, 3840 at 38400. queue_max has to be at most QueueLimit of that and more than half
        // of it.
        const auto limit = line_pacing::QueueLimit(rate.bits / 10);
        EXPECT_LE(f.at("queue_max"), limit);
        EXPECT_GT(f.at("queue_max"), limit / 2) << "the writes never filled the queue";
        EXPECT_LE(f.at("p99_us"), 10000);
    }
}

TEST_F(LineTest, CloseOnARunningLineLosesNothing) {
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.bits);
        far_->SetRate(rate.bits);
        const Fields f = vm_->Ask("close-running " + std::to_string(rate.bits) + " " +
                                      std::to_string(rate.closeRounds) + " " +
                                      std::to_string(rate.bytesPerRound),
                                  seconds(60));
        ASSERT_TRUE(far_->WaitQuiet(milliseconds(200), seconds(10)));
        const std::string got = far_->Take();
        Fields figures = f;
        // lost is `written` minus the bytes the far end took. A value of 0 means every written
        // byte arrived. The comparison below also checks their order and their values.
        figures["lost"] = f.at("written") - static_cast<double>(got.size());
        Report("close on a running line at " + std::to_string(rate.bits), figures);

        EXPECT_EQ(figures.at("lost"), 0);
        EXPECT_TRUE(got == Expected(static_cast<std::uint64_t>(f.at("written"))))
            << "the bytes came changed";
        // close_max_running_us is the guest's own figure for its closes on the running line; it
        // must stay within the 110 ms bound.
        EXPECT_LE(f.at("close_max_running_us"), kCloseLimitUs);
    }
}

TEST_F(LineTest, CloseOnAHeldLineIsBounded) {
    for (const bool byXoff : {false, true}) {
        SCOPED_TRACE(byXoff ? "XOFF" : "far end not reading");
        // The port is opened before the hold, so a fill written on this open line is what backs
        // up.
        vm_->Ask("open 115200", seconds(10));
        HoldLine(byXoff);
        const Fields fill = vm_->Ask("fill", seconds(20));
        const Fields close = vm_->Ask("close", seconds(10));
        // The line is released before the checks. The queued bytes can then drain, and the next
        // case or test finds the line free.
        ReleaseLine();
        Fields figures = close;
        figures["written"] = fill.at("written");
        figures["queued_at_close"] = fill.at("queued");
        // lost is reported but not checked. For a held line only the two expectations below are
        // checked: the hold took effect, and the close was bounded.
        figures["lost"] = fill.at("written") - static_cast<double>(far_->Take().size());
        Report(std::string("close on a line held by ") + (byXoff ? "XOFF" : "back-pressure"),
               figures);

        EXPECT_GT(fill.at("queued"), 0) << "the line was never held";
        // The time the machine stood still is taken off before comparing. For example, close_us
        // 150000 with stopped_us 50000 counts as 100000 µs, which is within 110000.
        EXPECT_LE(close.at("close_us") - close.at("stopped_us"), kCloseLimitUs);
    }
}

TEST_F(LineTest, ExitOnAHeldLineIsQuickAndFreesThePort) {
    for (const bool byXoff : {false, true}) {
        SCOPED_TRACE(byXoff ? "XOFF" : "far end not reading");
        // The child opens the port itself; an XOFF must reach it while open, so it is sent again
        // until the child's fill is over. The far end simply stops reading otherwise.
        if (!byXoff) HoldLine(false);
        Fields f;
        if (byXoff) {
            std::atomic<bool> done{false};
            // XOFF is sent every 20 ms until `done` is set, so the child's newly opened port also
            // receives one.
            std::thread xoff([&done] {
                while (!done) {
                    far_->SendControl(kXoff);
                    std::this_thread::sleep_for(milliseconds(20));
                }
            });
            // The catch stops and joins the thread before rethrowing. A std::thread that is still
            // joinable when it is destroyed calls std::terminate, so skipping this would abort the
            // run instead of failing the test.
            try {
                f = vm_->Ask("exit-held 115200", seconds(90));
            } catch (...) {
                done = true;
                xoff.join();
                throw;
            }
            done = true;
            xoff.join();
        } else {
            f = vm_->Ask("exit-held 115200", seconds(90));
        }
        // Release, then drop whatever the child's port sent, so the next case starts on an empty
        // line.
        ReleaseLine();
        far_->Take();
        Report(std::string("exit on a line held by ") + (byXoff ? "XOFF" : "back-pressure"), f);

        EXPECT_GT(f.at("queued"), 0) << "the line was never held";
        EXPECT_LE(f.at("exit_us") - f.at("stopped_us"), kCloseLimitUs);
        // reopen must be 1, which means the guest opened the port again as soon as the exiting
        // child had gone.
        EXPECT_EQ(f.at("reopen"), 1) << "the port could not be opened right after";
    }
}

// The guest reports Windows-style error codes from win_serial.h for the locked opens, and a plain
// errno for the open that does not take the lock.
TEST_F(LineTest, ExclusiveUseHoldsForAUserAndForRoot) {
    const Fields f = vm_->Ask("exclusive", seconds(30));
    Report("exclusive use", f);
    EXPECT_EQ(f.at("holder"), 0) << "the user could not open the port";
    EXPECT_EQ(f.at("second"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(f.at("plain_errno"), EBUSY) << "an open without the lock got in";
    EXPECT_EQ(f.at("root"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(f.at("after"), 1) << "the port stayed taken after its holder closed it";
}

struct Flow {
    int recordsPerSecond;
    int seconds;
    int holdMs;
};
// The third flow has a 1000 ms hold-up inside its 4 s of receiving.
constexpr Flow kFlows[] = {{10, 8, 0}, {20, 8, 0}, {20, 4, 1000}};

TEST_F(LineTest, ReceiveTickInventsNoReading) {
    for (const Flow& flow : kFlows) {
        SCOPED_TRACE(std::to_string(flow.recordsPerSecond) + " records a second, hold-up " +
                     std::to_string(flow.holdMs) + " ms");
        // The far end starts sending records at this rate, and SendRecords(0) stops it. The catch
        // stops it too, so a failed Ask does not leave records running into later tests.
        far_->SendRecords(flow.recordsPerSecond);
        Fields f;
        try {
            f = vm_->Ask(
                "receive " + std::to_string(flow.seconds) + " " + std::to_string(flow.holdMs),
                seconds(flow.seconds + 30));
        } catch (...) {
            far_->SendRecords(0);
            throw;
        }
        far_->SendRecords(0);
        Report("receive at " + std::to_string(flow.recordsPerSecond) + " records/s" +
                   (flow.holdMs ? " after a 1 s hold-up" : ""),
               f);

        // A tick that comes while a record is on the line finds it in part and takes nothing, and
        // the ticks and the records keep their phase for seconds: at least half of them count.
        const double sent = flow.recordsPerSecond * (flow.seconds - flow.holdMs / 1000.0);
        // sent is rate × (seconds − hold-up): 10 × 8 = 80, 20 × 8 = 160, 20 × (4 − 1) = 60. So
        // taken must reach at least 40, 80 and 30 respectively.
        EXPECT_GE(f.at("taken"), sent * 0.5);
        EXPECT_EQ(f.at("invented"), 0);
    }
}

}  // namespace
}  // namespace vm_line
