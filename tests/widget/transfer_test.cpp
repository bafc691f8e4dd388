/*
 * Drives the window's file transfer and test-byte buttons against pseudo-terminal ports, and
 * checks what the far side receives, the status texts and the beeps. TransferTest builds the form,
 * records the status label's text at each beep, and writes files into a temporary directory. It
 * answers the file dialog from a zero-delay timer queued before the button is clicked, because the
 * click does not return until the transfer ends. Actions meant to land mid-transfer run from
 * timers, which fire while that click is still running. Where a whole file is compared, the
 * expected stream is the joined output of transmit::WritesForFile. FullLineTest adds a spare
 * descriptor, held from before the form is built, for tests where the line fills up.
 */
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "platform/beep.h"
#include "tests/support/far_end.h"
#include "tests/support/line_rate_reader.h"
#include "tests/support/percentile.h"
#include "tests/support/temp_dir.h"
#include "tests/widget/form_fixture.h"
#include "transmit/text_rules.h"

namespace {

using namespace std::chrono_literals;
using quenby_test::FarEnd;
using quenby_test::LineRateReader;
using quenby_test::Percentile;

// Concatenates the writes in order: the far side sees one byte stream, so where one write ends and
// the next begins is not checked.
std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
}

class TransferTest : public FormTest {
  protected:
    void SetUp() override {
        MakeForm();
        // The observer reads the label at the moment of the beep, so a beep that sounds before the
        // status changes records the previous text, as the case tables expect.
        SetBeepObserver([this] { beeps_.push_back(F().Label3->text().toStdString()); });
    }
    void TearDown() override {
        // Cleared before the base tear-down so that no later beep reaches a lambda that captures
        // this fixture.
        SetBeepObserver(nullptr);
        FormTest::TearDown();
    }
    std::string File(const std::string& name, const std::string& bytes) {
        // Returns the written file's path, which Transfer hands to the dialog.
        return dir_.Write(name, bytes);
    }
    // Answers the next file dialog with `path`, or cancels it when path is empty.
    void AnswerDialog(const std::string& path) {
        // Queued with zero delay so it runs once the dialog is open, inside the click's own event
        // loop; it must be queued before the click because the click only returns after the dialog
        // and any transfer.
        QTimer::singleShot(0, &F(), [this, path] {
            // An empty path rejects the dialog, which the tests treat as a cancel: no beep and no
            // bytes.
            if (path.empty()) return F().OpenDialog1->reject();
            // Typed into the file name box, as a user would.
            auto* name = F().OpenDialog1->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path));
            static_cast<QDialog*>(F().OpenDialog1)->accept();
            // If accept left the dialog open, the typed name was not taken; the message names that
            // path.
            ASSERT_FALSE(F().OpenDialog1->isVisible()) << "the dialog refused " << path;
        });
    }
    // Chooses a file in the dialog and runs the transfer to its end.
    void Transfer(const std::string& path) {
        AnswerDialog(path);
        // The click returns after the dialog and, if a file was chosen, after the whole transfer.
        F().Button2->click();
    }
    // Runs `action` once, between two writes, after the far side has received `n` bytes.
    void WhenReceived(FarEnd& far, std::size_t n, std::function<void()> action) {
        // Parented to the form, so it is deleted with the form if the far side never reaches n
        // bytes; otherwise it deletes itself after firing once.
        auto* watch = new QTimer(&F());
        QObject::connect(watch, &QTimer::timeout, watch, [watch, &far, n, action] {
            // Polled every millisecond from the event loop the transfer keeps running; far.Size()
            // is what the far side has read so far.
            if (far.Size() < n) return;
            // Stopped before the action, so an action that runs the event loop again, such as a
            // nested transfer, cannot fire it a second time.
            watch->stop();
            watch->deleteLater();
            action();
        });
        watch->start(1);
    }
    quenby_test::TempDir dir_{"quenby-transfer"};
    std::vector<std::string> beeps_;  // the status text at each beep
};

}  // namespace

TEST_F(TransferTest, RandomFilesArriveByteForByteUnderTheTextRules) {
    // A fixed seed makes a failing size reproducible.
    std::mt19937 rng(42);
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        std::string bytes(size, '\0');
        for (auto& b : bytes) {
            const unsigned v = rng() % 256;
            b = static_cast<char>(v == 0x1A ? 0x0A : v);  // keep Ctrl-Z for the last quarter
        }
        // One Ctrl-Z three quarters of the way in: at index 3072 for 4096 bytes, and at 786432 for
        // 1 MiB.
        if (size >= 4096) bytes[size - size / 4] = 0x1A;
        // Only the 4096-byte file also carries each byte value once in its first 256 bytes, with 0
        // in Ctrl-Z's place so that its only Ctrl-Z stays at 3072.
        for (unsigned v = 0; v < 256 && size == 4096; ++v)
            bytes[v] = static_cast<char>(v == 0x1A ? 0 : v);
        // The far side must get what the text rules make of the file, not the file's raw bytes.
        const std::string expected = Joined(transmit::WritesForFile(bytes));
        FarEnd far(Port(2).Master());
        Transfer(File("random.s", bytes));
        EXPECT_EQ(far.WaitFor(expected.size()), expected) << size << " bytes";
        EXPECT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送終了しました"));
    }
}

TEST_F(TransferTest, CancelledDialogChangesNothing) {
    FarEnd far(Port(2).Master());
    Transfer("");
    EXPECT_TRUE(beeps_.empty());
    // The label keeps its starting text of 36 spaces.
    EXPECT_EQ(F().Label3->text(), QString(36, ' '));
    // Waits 200 ms for a single byte and expects none.
    EXPECT_EQ(far.WaitFor(1, 200ms), "");
}

// Start-up does not build the file dialog; the first FileTrans does, and later ones show it again.
TEST_F(TransferTest, TheDialogIsBuiltOnTheFirstClickAndKept) {
    EXPECT_EQ(F().findChild<QFileDialog*>(), nullptr);
    Transfer("");
    QFileDialog* first = F().findChild<QFileDialog*>("OpenDialog1");
    ASSERT_NE(first, nullptr);
    Transfer("");
    // The second cancel reuses the first dialog: it is the only QFileDialog child.
    EXPECT_EQ(F().findChildren<QFileDialog*>(), QList<QFileDialog*>({first}));
}

TEST_F(TransferTest, StatusTextsAndBeepsAtEachStep) {
    struct Case {
        const char* what;
        std::string path;  // empty: the file is made from `bytes`
        std::string bytes;
        std::vector<std::string> beeps;  // status text at each beep
        const char* finalText;
        std::string onLine;
    };
    // Cases share one form, so each case's first beep sees the previous case's final text. The
    // empty file's first beep sees the 36 starting spaces. The missing file beeps once, while the
    // label still reads as the Ctrl-Z case ended. The lines case's first beep sees the missing
    // file's failure text.
    const std::vector<Case> cases = {
        {"empty",
         "",
         "",
         {"                                    ", "ファイル転送終了しました"},
         "ファイル転送終了しました",
         ""},
        {"starts with Ctrl-Z",
         "",
         "\x1a"
         "AB",
         {"ファイル転送終了しました", "ファイル転送終了しました"},
         "ファイル転送終了しました",
         ""},
        {"missing file",
         "missing.s",
         "",
         {"ファイル転送終了しました"},
         "ファイルを開けませんでした",
         ""},
        {"lines",
         "",
         "S1\r\nS9\n",
         {"ファイルを開けませんでした", "ファイル転送終了しました"},
         "ファイル転送終了しました",
         "S1\r\nS9\r\n"},
    };
    FarEnd far(Port(2).Master());
    std::size_t seen = 0;
    for (const auto& c : cases) {
        beeps_.clear();
        // A named path points into the directory without writing a file, which gives the
        // missing-file case.
        Transfer(c.path.empty() ? File("f.hex", c.bytes) : dir_.File(c.path));
        EXPECT_EQ(beeps_, c.beeps) << c.what;  // the first beep sounds before the status text
        EXPECT_EQ(F().Label3->text(), QString::fromUtf8(c.finalText)) << c.what;
        // One far end collects every case's bytes, so seen carries over and each case checks only
        // what it added; for example, the lines case expects S1\r\nS9\r\n, with the bare \n sent
        // as \r\n.
        const std::string got = far.WaitFor(seen + c.onLine.size(), 300ms);
        EXPECT_EQ(got.substr(seen), c.onLine) << c.what;
        seen = got.size();
    }
}

TEST_F(TransferTest, WindowStaysLiveAndTestBytesNeverSplitALineEnd) {
    std::string bytes;
    // 3000 lines each ending in a bare \n, long enough for the presser to fire many times during
    // the transfer.
    for (int i = 0; i < 3000; ++i) bytes += "S1130000" + std::to_string(i) + "\n";
    const std::string expected = Joined(transmit::WritesForFile(bytes));
    FarEnd far(Port(2).Master());
    int clicks = 0;
    QTimer presser;
    // Each tick presses Button1 (test byte 0x55) for the first 20 ticks, and CLR0 and MON_CLR on
    // every tick, all while the transfer's click is still running.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (clicks++ < 20) F().Button1->click();
        F().CLR0->click();
        F().Button3->click();
    });
    presser.start(5);
    const QString clockBefore = F().Edit1->text();
    Transfer(File("prog.s", bytes));
    presser.stop();
    ASSERT_GT(clicks, 0);
    // clicks goes on counting past 20, but only 20 ticks press Button1, so min(clicks, 20) bytes
    // of 0x55 join the stream.
    const std::string got = far.WaitFor(expected.size() + std::min(clicks, 20));
    // A 0x55 directly after \r would sit between the two bytes of a line end.
    EXPECT_EQ(got.find("\r\x55"), std::string::npos);
    std::string withoutTestBytes;
    // Dropping every 0x55 is sound only because these lines contain no 'U'.
    for (char c : got)
        if (c != 0x55) withoutTestBytes.push_back(c);
    EXPECT_EQ(withoutTestBytes, expected);
    EXPECT_EQ(got.size() - withoutTestBytes.size(), static_cast<std::size_t>(std::min(clicks, 20)));
    EXPECT_NE(F().Edit1->text(), clockBefore);  // ticks ran during the transfer
}

TEST_F(TransferTest, NestedTransferSendsItsWholeFileFirst) {
    // No line ends, so the text rules send outer unchanged, and the inner click lands with most of
    // it still unsent.
    const std::string outer(100000, 'o');
    const std::string inner = "inner\n";
    const std::string innerPath = File("inner.s", inner);
    FarEnd far(Port(2).Master());
    bool nested = false;
    // After 1000 bytes arrive, a second FileTrans click starts inside the first one's event loop.
    WhenReceived(far, 1000, [&] {
        nested = true;
        AnswerDialog(innerPath);
        F().Button2->click();
    });
    Transfer(File("outer.s", outer));
    ASSERT_TRUE(nested);
    // Two beeps per transfer; all four have sounded by the time the outer click returns.
    EXPECT_EQ(beeps_.size(), 4u);
    // The +1 is the \r that the text rules put before inner's \n.
    const std::string got = far.WaitFor(outer.size() + inner.size() + 1);
    // inner arrives whole, after part of outer, and removing it leaves outer intact and in order.
    const std::size_t at = got.find("inner\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, 0u);
    EXPECT_EQ(got.substr(0, at) + got.substr(at + 7), outer);
    EXPECT_EQ(beeps_.size(), 4u);
}

TEST_F(TransferTest, PortSelectedMidTransferGetsTheRest) {
    const std::string bytes(200000, 'p');
    FarEnd com2(Port(2).Master());
    FarEnd com1(Port(1).Master());
    // Clicked with the mouse through QTest, so the change goes through the button as a user's
    // click would.
    WhenReceived(com2, 1000, [&] { QTest::mouseClick(F().RadioButton3, Qt::LeftButton); });
    Transfer(File("p.s", bytes));
    // Got is what COM2's far end has read so far; COM1 must then supply exactly the remainder,
    // with nothing lost or repeated across the switch.
    const std::string first = com2.Got();
    const std::string rest = com1.WaitFor(bytes.size() - first.size());
    EXPECT_GT(first.size(), 0u);
    EXPECT_GT(rest.size(), 0u);
    EXPECT_EQ(first + rest, bytes);
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送終了しました"));
}

TEST_F(TransferTest, UnpluggedBoardStopsTheTransferWithTheFailureText) {
    const std::string bytes(200000, 'u');
    std::size_t before = 0;
    {
        FarEnd far(Port(2).Master());
        WhenReceived(far, 1000, [&] {
            // The far end stops reading and records its count before the master closes, so before
            // is what arrived ahead of the unplugging.
            far.Stop();
            before = far.Got().size();
            Port(2).CloseMaster();
        });
        Transfer(File("u.s", bytes));
    }
    EXPECT_LT(before, bytes.size());
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送に失敗しました"));
    ASSERT_EQ(beeps_.size(), 2u);
}

TEST_F(TransferTest, TestByteOnAClosedPortSaysItFailed) {
    FarEnd far(Port(2).Master());
    // Button4 sends 0xAA and Button1 sends 0x55, each with a beep and a status text naming the
    // byte.
    F().Button4->click();
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("0xAAデータ送信"));
    EXPECT_EQ(far.WaitFor(1), "\xAA");
    F().Button1->click();
    F().Button1->click();
    EXPECT_EQ(far.WaitFor(3), "\xAA\x55\x55");
    EXPECT_EQ(beeps_,
              std::vector<std::string>({"0xAAデータ送信", "0x55データ送信", "0x55データ送信"}));
    far.Stop();
    Port(2).CloseMaster();
    // With the master closed the write fails: the label gets the failure text and a fourth beep
    // still sounds.
    F().Button1->click();
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("0x55データ送信失敗"));
    EXPECT_EQ(beeps_.size(), 4u);
}

TEST_F(TransferTest, CloseDuringATransferWaitsForItsEnd) {
    F().show();
    const std::string bytes(200000, 'c');
    FarEnd far(Port(2).Master());
    bool visibleAfterClose = false;
    WhenReceived(far, 1000, [&] {
        // close() mid-transfer leaves the window shown; the loop below waits up to 500 ms for it
        // to go once the transfer has ended.
        F().close();
        visibleAfterClose = F().isVisible();
    });
    Transfer(File("c.s", bytes));
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(far.WaitFor(bytes.size()), bytes);
    for (int i = 0; i < 50 && F().isVisible(); ++i) QTest::qWait(10);
    EXPECT_FALSE(F().isVisible());
}

TEST_F(TransferTest, DialogOffersBothFiltersAndMatchesAnyCase) {
    // Mixed-case names: PROG.S must show under the *.S filter and data.Hex under *.HEX, other.txt
    // under neither.
    File("PROG.S", "x");
    File("other.txt", "x");
    File("data.Hex", "x");
    const QStringList filters = F().OpenDialog1->nameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("Sファイル(*.S)")));
    EXPECT_TRUE(filters[1].startsWith(QString::fromUtf8("HEXファイル(*.HEX)")));
    // AnyFile lets a name that does not exist be typed, which the missing-file case relies on.
    EXPECT_EQ(F().OpenDialog1->fileMode(), QFileDialog::AnyFile);
    // What the open dialog itself lists under each filter (files only; the model loads them
    // in the background).
    QFileDialog* dialog = F().OpenDialog1;
    dialog->setDirectory(QString::fromStdString(dir_.Path()));
    dialog->open();
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    auto listed = [&](int filter) {
        dialog->selectNameFilter(dialog->nameFilters()[filter]);
        QStringList names;
        // Polls for up to 2 s until the list has rows.
        for (int i = 0; i < 200; ++i) {
            QTest::qWait(10);
            names.clear();
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                names << list->model()->index(r, 0, root).data().toString();
            if (!names.isEmpty()) break;
        }
        // Sorted so the comparison does not depend on the order the model lists files in.
        names.sort();
        return names;
    };
    EXPECT_EQ(listed(0), QStringList({"PROG.S"}));
    EXPECT_EQ(listed(1), QStringList({"data.Hex"}));
    dialog->reject();
}

namespace {

// Lines whose text tells where they stand, so a lost or repeated stretch shows.
std::string NumberedLines(int count) {
    std::string bytes;
    char line[32];
    for (int i = 0; i < count; ++i) {
        // Line i reads, for example, S1130000000042 for i = 42: 15 bytes with the \n, and 16 on
        // the line once the \r is added.
        std::snprintf(line, sizeof line, "S1130000%06d\n", i);
        bytes += line;
    }
    return bytes;
}

// A transfer whose line is full: COM2's far end reads at a line's rate, or not at all. A spare
// descriptor below the port's is held from before the window opens, so that a port opened later
// can be given another descriptor number than the one it replaces.
class FullLineTest : public TransferTest {
  protected:
    void SetUp() override {
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(spare_, 0);
        TransferTest::SetUp();
    }
    void TearDown() override {
        // Skipped when FreeSpareDescriptor has already closed it and set -1.
        if (spare_ >= 0) ::close(spare_);
        TransferTest::TearDown();
    }
    void FreeSpareDescriptor() {
        ::close(spare_);
        spare_ = -1;
    }
    int spare_ = -1;
};

}  // namespace

TEST_F(FullLineTest, TicksAndTestBytesGoOnWhileTheLineTakesBytesAtItsRate) {
    const std::string bytes = NumberedLines(2500);  // 40,000 bytes on the line: 3.5 s at 115200
    const std::string expected = Joined(transmit::WritesForFile(bytes));
    // 11520 bytes per second is 115200 baud at ten bits per byte, so 40,000 bytes take about 3.5 s
    // and the port's buffer fills.
    LineRateReader far(Port(2).Master(), 11520);
    std::vector<std::chrono::steady_clock::time_point> ticks;
    QObject::connect(F().Timer1, &QTimer::timeout, &F(),
                     [&] { ticks.push_back(std::chrono::steady_clock::now()); });
    int presses = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Stops at 20 presses, so presses is the exact number of 0x55 bytes to expect.
        if (presses < 20) ++presses, F().Button1->click();
    });
    presser.start(70);
    AnswerDialog(File("line.s", bytes));
    const auto start = std::chrono::steady_clock::now();
    // Cleared so that only ticks during the click count.
    ticks.clear();
    F().Button2->click();
    const auto end = std::chrono::steady_clock::now();
    presser.stop();

    std::vector<double> gaps;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    std::printf("transfer %.0f ms, %zu ticks, gaps p50 %.1f p90 %.1f max %.1f ms\n", ms,
                ticks.size(), Percentile(gaps, 50), Percentile(gaps, 90), Percentile(gaps, 100));
    EXPECT_GT(ms, 500.0) << "the line was never full";
    // At least one tick per 100 ms of transfer; for example, a 3500 ms transfer needs 35 ticks.
    EXPECT_GE(static_cast<double>(ticks.size()), ms / 100) << "ticks stalled during the transfer";
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送終了しました"));

    const std::string got = far.WaitFor(expected.size() + presses, std::chrono::seconds(10));
    EXPECT_EQ(got.find("\r\x55"), std::string::npos) << "a test byte split a line end";
    std::string withoutTestBytes;
    for (char c : got)
        if (c != 0x55) withoutTestBytes.push_back(c);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints sizes instead of two 40,000-byte
    // strings.
    EXPECT_TRUE(withoutTestBytes == expected)
        << "received " << withoutTestBytes.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(got.size() - withoutTestBytes.size(), static_cast<std::size_t>(presses));
}

TEST_F(FullLineTest, PortSelectedWhileTheLineIsFullGetsTheRestOfTheFile) {
    // 6000 lines put 96,000 bytes on the line.
    const std::string bytes = NumberedLines(6000);
    const std::string expected = Joined(transmit::WritesForFile(bytes));
    FarEnd com1(Port(1).Master());
    std::string first;  // COM2's far end reads nothing until the line is full, then all of it
    bool switched = false;
    QTimer::singleShot(300, &F(), [&] {
        // The transfer waits for room on COM2 here. Its far end now takes everything queued, and
        // COM1, opened on another descriptor number, replaces it.
        ASSERT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送中です"));
        // Drains what COM2's pseudo-terminal holds, waiting up to 100 ms for more.
        first = Port(2).Receive(SIZE_MAX, 100);
        // With the lower spare number free, COM1 opens there, not at the number COM2 releases.
        FreeSpareDescriptor();
        Choose(F().RadioButton3);
        switched = true;
    });
    Transfer(File("switch.s", bytes));
    ASSERT_TRUE(switched);
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("ファイル転送終了しました"));
    // Anything still arriving on COM2 was written to it after the switch.
    EXPECT_EQ(Port(2).Receive(SIZE_MAX, 100), "") << "COM2 got bytes after the switch";
    // More than 4096 drained bytes show that the line had filled before the switch.
    ASSERT_GT(first.size(), 4096u) << "the line was not full at the switch";
    ASSERT_LT(first.size(), expected.size());
    const std::string rest = com1.WaitFor(expected.size() - first.size());
    EXPECT_TRUE(first + rest == expected) << "COM2 got " << first.size() << " bytes, COM1 "
                                          << rest.size() << ", of " << expected.size();
}

// Test bytes clicked while the line is full leave in the order of the clicks: the second click
// runs while the first byte still waits for room, and its byte goes out after it.
TEST_F(FullLineTest, TestBytesClickedWhileTheLineIsFullLeaveInClickOrder) {
    // Filled until it stays full: a pseudo-terminal moves part of what it holds over to its far
    // side's buffer a moment after a write, which frees room once more.
    const std::string fill(256, 'f');
    std::size_t filled = 0;
    // Writes until two writes in a row, 20 ms apart, take nothing.
    for (int emptyTries = 0; emptyTries < 2;) {
        DWORD n = 0;
        // filled counts what the port accepted, all of which the far end must read before the test
        // bytes.
        ASSERT_TRUE(WriteFileNow(hComm, fill.data(), static_cast<DWORD>(fill.size()), &n));
        filled += n;
        emptyTries = n == 0 ? emptyTries + 1 : 0;
        if (n == 0) QTest::qWait(20);
    }
    bool secondClicked = false;
    std::optional<FarEnd> far;
    // At 20 ms, while Button1's 0x55 still waits for room, the 0xAA click runs inside that wait.
    QTimer::singleShot(20, &F(), [&] {
        secondClicked = true;
        F().Button4->click();
    });
    // At 60 ms a far end starts reading, which frees room for both waiting bytes.
    QTimer::singleShot(60, &F(), [&] { far.emplace(Port(2).Master()); });
    F().Button1->click();
    ASSERT_TRUE(secondClicked) << "the first byte found room at once";
    ASSERT_TRUE(far.has_value());
    const std::string got = far->WaitFor(filled + 2);
    ASSERT_EQ(got.size(), filled + 2);
    // 0x55 leaves first even though the 0xAA click began while it was waiting.
    EXPECT_EQ(got.substr(filled), "\x55\xAA");
    EXPECT_EQ(F().Label3->text(), QString::fromUtf8("0xAAデータ送信"));
}
