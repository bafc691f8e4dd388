// quenby-bench-readings: the real main window (offscreen) reading the simulated board, which
// delivers its records as a USB adapter does (16 ms packets) with a little jitter on its clock,
// at 10, 20 and 30 records a second. For each rate it prints, as "key value" lines: the readings
// taken per tick, the readings shown that the board never sent, and the age of the shown record
// (from the board sending it to the tick showing it).
//   QUENBY_BENCH_READINGS_SECONDS  how long each rate runs (default 20)
//   QUENBY_BENCH_BIN               where quenby-board is (default: beside this program)

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "bench/bench_support.h"
#include "tests/support/board_output.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "ui/application.h"

namespace {

using namespace bench;

struct RateRun {
    int ticks = 0;
    int taken = 0;     // ticks that showed a record
    int invented = 0;  // readings or records shown that the board never sent
    int sent = 0;
    std::vector<double> agesMs;
};

// The records the board stamped as sent, by their 24-byte text.
std::map<std::string, Clock::time_point> Stamps(const std::string& out) {
    std::map<std::string, Clock::time_point> stamps;
    for (const quenby_test::BoardStamp& s : quenby_test::BoardStamps(out)) stamps[s.record] = s.at;
    return stamps;
}

RateRun RunRate(const std::string& board, int rate, int seconds, const std::string& dir) {
    const std::string out = dir + "/board-" + std::to_string(rate) + ".out";
    quenby_test::Child child({board, "--rate", std::to_string(rate), "--packets", "16", "--jitter",
                              "4", "--ramp", "1000000", "--stamp", "--quiet"},
                             {}, out, dir + "/board.err");
    std::string slave;
    quenby_test::WaitUntil(
        [&] {
            const std::string o = quenby_test::ReadFile(out);
            if (const auto nl = o.find('\n'); nl != std::string::npos) slave = o.substr(0, nl);
            return !slave.empty();
        },
        std::chrono::seconds(10));
    if (slave.empty()) Fail("the board did not start");

    RateRun run;
    struct Shown {
        Clock::time_point at;
        std::string text;
    };
    std::vector<Shown> records;
    std::map<QLineEdit*, std::vector<std::string>> readings;
    {
        ScopedEnv com2("QUENBY_COM2", slave.c_str());
        TForm1 f(qApp);
        if (hComm == INVALID_HANDLE_VALUE) Fail("COM2 did not open on " + slave);
        f.show();
        QObject::connect(f.Timer1, &QTimer::timeout, &f, [&] { ++run.ticks; });
        QObject::connect(f.Edit4, &QLineEdit::textChanged, &f, [&](const QString& t) {
            records.push_back({Clock::now(), t.toStdString()});
        });
        for (QLineEdit* e : {f.Edit2, f.Edit5, f.Edit7, f.Edit8}) {
            QObject::connect(e, &QLineEdit::textChanged, e,
                             [&, e](const QString& t) { readings[e].push_back(t.toStdString()); });
        }
        QTest::qWait(seconds * 1000);
        child.Stop();
        CloseHandle(hComm);
        hComm = INVALID_HANDLE_VALUE;
        // The fields the board sent, per channel.
        const auto stamps = Stamps(quenby_test::ReadFile(out));
        run.sent = static_cast<int>(stamps.size());
        std::set<std::string> fields0, fields1;
        for (const auto& [record, at] : stamps) {
            fields0.insert(record.substr(4, 8));
            fields1.insert(record.substr(16, 8));
        }
        for (QLineEdit* e : {f.Edit2, f.Edit5, f.Edit7, f.Edit8}) {
            const auto& sentFields = (e == f.Edit2 || e == f.Edit5) ? fields0 : fields1;
            for (const auto& text : readings[e]) run.invented += sentFields.count(text) ? 0 : 1;
        }
        for (const auto& shown : records) {
            ++run.taken;
            const auto tag = shown.text.find("ad0:");
            const auto it =
                tag == std::string::npos ? stamps.end() : stamps.find(shown.text.substr(tag, 24));
            if (it == stamps.end()) {
                ++run.invented;
                continue;
            }
            run.agesMs.push_back(Ms(shown.at - it->second));
        }
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);
    const char* secondsText = std::getenv("QUENBY_BENCH_READINGS_SECONDS");
    const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 20;
    const char* binText = std::getenv("QUENBY_BENCH_BIN");
    const std::string bin =
        binText ? binText : std::filesystem::canonical("/proc/self/exe").parent_path().string();
    quenby_test::TempDir dir("quenby-bench-readings");

    for (const int rate : {10, 20, 30}) {
        const RateRun run = RunRate(bin + "/quenby-board", rate, seconds, dir.Path());
        const std::string k = "readings_" + std::to_string(rate) + "_";
        Emit(k + "seconds", seconds);
        Emit(k + "sent", run.sent);
        Emit(k + "ticks", run.ticks);
        Emit(k + "taken", run.taken);
        Emit(k + "per_tick", run.ticks > 0 ? static_cast<double>(run.taken) / run.ticks : 0);
        Emit(k + "invented", run.invented);
        Emit(k + "age_p50_ms", Percentile(run.agesMs, 50));
        Emit(k + "age_p99_ms", Percentile(run.agesMs, 99));
        Emit(k + "age_max_ms", Percentile(run.agesMs, 100));
    }
    return 0;
}
