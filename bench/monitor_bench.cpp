// quenby-bench-monitor: the monitor of the main window (offscreen, COM2 on a pseudo-terminal) as
// it fills to millions of lines, against two windows of its own run whose monitors are reset
// before every sample: one empty (0 lines) and one holding 100 lines (more than a page, so that
// scrolling moves and a page of text is painted). Samples of the three alternate, so a busy
// machine weighs on all of them alike. At each count N of QUENBY_BENCH_MONITOR_LINES (default
// "1000000,10000000") it prints "key value" lines:
//   monitor_rss_bytes_N        resident set growth per line since the monitor was emptied
//   monitor_<what>_N_us        median cost of: a tick with a record (tick), the same with the
//                              repaint it causes (repaint), a scroll to the top and to the end with
//                              their repaints (top, end), and a page up or down with its repaint
//                              (page)
//   monitor_<what>_N_vs0/vs100 that median over the empty and the 100-line monitor's
// and at the largest count, MON_CLR with its repaint (monitor_clear_ms) and the resident set
// after it against the one before the lines came (monitor_rss_after_clear_mb,
// monitor_rss_empty_mb). The monitor fills through AddLine as the tick does, with 28-character
// chunk texts.

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>

#include <functional>
#include <sstream>

#include "bench/bench_support.h"
#include "ui/application.h"

namespace {

using namespace bench;

constexpr int kSamples = 200;

std::vector<long> Counts() {
    const char* env = std::getenv("QUENBY_BENCH_MONITOR_LINES");
    std::istringstream in(env ? env : "1000000,10000000");
    std::vector<long> counts;
    for (std::string item; std::getline(in, item, ',');) counts.push_back(std::stol(item));
    return counts;
}

template <typename F>
double Us(F&& step) {
    const auto start = Clock::now();
    step();
    return Ms(Clock::now() - start) * 1000;
}

const char* const kSteps[] = {"tick", "repaint", "top", "end", "page"};
constexpr int kStepCount = 5;

// One window's samples of each step.
struct Costs {
    std::vector<double> us[kStepCount];
};

// The windows share the one open port, COM2 of the last window built: every tick reads it.
class MonitorBench {
  public:
    MonitorBench() {
        for (Window* w : {&empty_, &page_, &big_}) w->F().Timer1->stop();  // ticks run by hand
        fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(hComm));
    }

    void Run() {
        TMemo& memo = *big_.F().Memo1;
        memo.ClearLines();
        QApplication::processEvents();
        const double empty = ResidentBytes();
        std::vector<long> counts = Counts();
        for (const long count : counts) {
            for (long lines = memo.LineCount(); lines < count; ++lines) {
                memo.AddLine(DisplayText(RecordChunk(static_cast<int>(lines))));
                // Back to the event loop now and then, as between ticks.
                if (lines % 1000 == 999) QApplication::processEvents();
            }
            QApplication::processEvents();
            const std::string n = std::to_string(count);
            Emit("monitor_rss_bytes_" + n, (ResidentBytes() - empty) / count);
            Costs base0, base100, at;
            for (int i = 0; i < kSamples; ++i) {
                Sample(empty_.F(), base0, [this] { Reset(empty_, 0); });
                Sample(page_.F(), base100, [this] { Reset(page_, 100); });
                Sample(big_.F(), at, [] {});
            }
            for (int k = 0; k < kStepCount; ++k) {
                const std::string key = std::string("monitor_") + kSteps[k] + "_" + n;
                Emit(key + "_us", Median(at.us[k]));
                Emit(key + "_vs0", Median(at.us[k]) / Median(base0.us[k]));
                Emit(key + "_vs100", Median(at.us[k]) / Median(base100.us[k]));
            }
            std::fprintf(stderr, "monitor: %s lines measured\n", n.c_str());
        }
        const auto start = Clock::now();
        big_.F().Button3->click();
        memo.viewport()->repaint();
        Emit("monitor_clear_ms", Ms(Clock::now() - start));
        QApplication::processEvents();
        Emit("monitor_rss_empty_mb", empty / 1e6);
        Emit("monitor_rss_after_clear_mb", ResidentBytes() / 1e6);
    }

  private:
    static void Reset(Window& w, int lines) {
        TMemo& memo = *w.F().Memo1;
        memo.ClearLines();
        for (int i = 0; i < lines; ++i) memo.AddLine(DisplayText(RecordChunk(i)));
        QApplication::processEvents();
    }

    // A record waiting on the port, for the next tick to log.
    void Send() {
        const std::string record = RecordChunk(sent_++);
        big_.Pty().Send(record);
        AwaitWaiting(fd_, static_cast<int>(record.size()));
        QApplication::processEvents();
    }

    // One sample of each step on a form; `reset` runs untimed before each.
    void Sample(TForm1& f, Costs& c, const std::function<void()>& reset) {
        TMemo& memo = *f.Memo1;
        auto scroll = [&memo](QAbstractSlider::SliderAction action) {
            memo.verticalScrollBar()->triggerAction(action);
            memo.viewport()->repaint();
        };
        reset();
        Send();
        c.us[0].push_back(Us([&] { f.Timer1Timer(); }));
        QApplication::processEvents();
        reset();
        Send();
        c.us[1].push_back(Us([&] {
            f.Timer1Timer();
            QApplication::processEvents();
        }));
        reset();  // the view follows to the end
        c.us[2].push_back(Us([&] { scroll(QAbstractSlider::SliderToMinimum); }));
        c.us[3].push_back(Us([&] { scroll(QAbstractSlider::SliderToMaximum); }));
        reset();
        c.us[4].push_back(Us([&] { scroll(QAbstractSlider::SliderPageStepSub); }));
        c.us[4].push_back(Us([&] { scroll(QAbstractSlider::SliderPageStepAdd); }));
    }

    Window empty_, page_, big_;
    int fd_ = -1;
    int sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);
    MonitorBench().Run();
    return 0;
}
