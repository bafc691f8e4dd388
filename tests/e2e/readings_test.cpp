// The readings on screen come only from records the board sent, however they reach the program:
// in USB adapter packets at 20 and 30 records a second, and after the program was held up.

#include <signal.h>

#include "tests/e2e/session.h"
#include "tests/support/board_output.h"

namespace e2e {
namespace {

using controls::kChannel0;
using controls::kChannel1;
using controls::kRecord;

constexpr int kRamp = 20;     // records run 1000..1019 and 3000..3019, then again
constexpr int kJitterMs = 4;  // each record time moves by up to this much either way
// How recent the shown record must be after the board's last one. The goal itself, a record at
// most 100 ms old at p99, is measured by make bench (its readings row); here a tick that falls
// late on a busy machine, or in the slower sanitizer build, must not fail the test, while a
// shown record that lags the board by seconds, as a growing backlog makes it, still does.
#ifdef __SANITIZE_ADDRESS__
constexpr auto kRecent = 500ms;
#else
constexpr auto kRecent = 250ms;
#endif

struct ReadingsCase {
    const char* name;
    int rate;     // records a second
    int count;    // records the board sends
    bool holdUp;  // the program is stopped for a second in the middle
};

void PrintTo(const ReadingsCase& k, std::ostream* os) {
    *os << k.name;
}

class Readings : public Session, public ::testing::WithParamInterface<ReadingsCase> {};

// The board sends its records in 16 ms packets of a USB adapter, its clock a few ms off the
// ticks'. Afterwards the maxima, minima and differences on screen are exactly those of the lowest
// and highest records sent, and the record line shows one of the board's last records.
TEST_P(Readings, ShowOnlyWhatTheBoardSent) {
    const ReadingsCase& k = GetParam();
    Board board(*this, 2,
                {"--rate", std::to_string(k.rate), "--packets", "16", "--jitter",
                 std::to_string(kJitterMs), "--ramp", std::to_string(kRamp), "--count",
                 std::to_string(k.count), "--stamp", "--quiet"});
    ASSERT_FALSE(board.Slave().empty());
    Program p(*this);
    ASSERT_NE(p.Window(), 0u);
    ASSERT_TRUE(p.WaitOpen(board.Slave()));
    if (k.holdUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(k.count * 1000 / k.rate / 2));
        ::kill(p.Pid(), SIGSTOP);
        std::this_thread::sleep_for(1s);
        ::kill(p.Pid(), SIGCONT);
    }
    ASSERT_TRUE(board.Process().WaitExit(std::chrono::seconds(k.count / k.rate + 30)))
        << "the board did not finish";
    std::this_thread::sleep_for(300ms);  // a few ticks after the last record
    const std::string readings = p.Capture(kChannel0) + p.Capture(kChannel1);
    const std::string record = p.Capture(kRecord);
    Shot();
    const std::vector<quenby_test::BoardStamp> sent =
        quenby_test::BoardStamps(board.Process().Out());
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(k.count));
    p.Close();
    EXPECT_EQ(p.WaitExit(30s), 0);

    // What a window shows that was sent only the lowest and the highest record, then each record
    // of the last kRecent, alone and as a chunk with the start of the record after it.
    Line line;
    Attach(2, line.Slave());
    Program reference(*this, {.name = "reference"});
    ASSERT_NE(reference.Window(), 0u);
    ASSERT_TRUE(reference.WaitOpen(line.Slave()));
    const std::string fresh = reference.Capture(kChannel0) + reference.Capture(kChannel1);
    SendRampBounds(line, kRamp);
    const std::string want = reference.Capture(kChannel0) + reference.Capture(kChannel1);
    ASSERT_NE(want, fresh) << "the reference shows no readings";
    EXPECT_TRUE(readings == want) << "a maximum, minimum or difference not of the records sent";

    bool recent = false;
    for (const quenby_test::BoardStamp& s : sent) {
        if (s.at < sent.back().at - kRecent) continue;
        for (const std::string& chunk : {s.record + "\r\n", s.record + "\r\nad"}) {
            line.Send(chunk);
            std::this_thread::sleep_for(200ms);
            recent = recent || reference.Capture(kRecord) == record;
        }
    }
    EXPECT_TRUE(recent) << "the record line shows none of the most recent records";
}

INSTANTIATE_TEST_SUITE_P(Board, Readings,
                         ::testing::Values(ReadingsCase{"USB_20_a_second", 20, 240, false},
                                           ReadingsCase{"USB_30_a_second", 30, 330, false},
                                           ReadingsCase{"HeldUp_10_a_second", 10, 120, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
