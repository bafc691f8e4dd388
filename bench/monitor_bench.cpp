// quenby-bench-monitor: the monitor of the main window (offscreen, COM2 on a pseudo-terminal) as
// it fills to millions of lines. At 0 lines and at each count of QUENBY_BENCH_MONITOR_LINES
// (default "1000000,10000000") it prints "key value" lines:
//   monitor_rss_bytes_N     resident set growth per line since the monitor was emptied
//   monitor_<what>_N_us     median cost of: a tick with a record (tick), the same with the
//                           repaint it causes (repaint), a scroll to the top and to the end with
//                           their repaints (top, end), and a page up or down with its repaint
//                           (page)
// and at the largest count, MON_CLR with its repaint (monitor_clear_ms) and the resident set
// after it against the one before the lines came (monitor_rss_after_clear_mb,
// monitor_rss_empty_mb). Fills the monitor through AddLine as the tick does, with 28-character
// chunk texts.

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>

#include <sstream>

#include "bench/bench_support.h"
#include "ui/application.h"

namespace {

using namespace bench;

constexpr int kSamples = 200;

std::vector<long> Counts() {
    const char* env = std::getenv("QUENBY_BENCH_MONITOR_LINES");
    std::istringstream in(env ? env : "1000000,10000000");
    std::vector<long> counts{0};
    for (std::string item; std::getline(in, item, ',');) counts.push_back(std::stol(item));
    return counts;
}

template <typename F>
double Us(F&& step) {
    const auto start = Clock::now();
    step();
    return Ms(Clock::now() - start) * 1000;
}

class MonitorBench {
  public:
    MonitorBench() : f_(w_.F()), memo_(*f_.Memo1), bar_(*memo_.verticalScrollBar()) {
        f_.Timer1->stop();  // the bench runs the ticks itself
        fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(hComm));
    }

    void Run() {
        memo_.ClearLines();
        QApplication::processEvents();
        const double empty = ResidentBytes();
        long lines = 0;
        for (const long count : Counts()) {
            for (; lines < count; ++lines) {
                memo_.AddLine(DisplayText(RecordChunk(static_cast<int>(lines))));
                // Back to the event loop now and then, as between ticks.
                if (lines % 1000 == 999) QApplication::processEvents();
            }
            QApplication::processEvents();
            const std::string n = std::to_string(count);
            if (count > 0) Emit("monitor_rss_bytes_" + n, (ResidentBytes() - empty) / count);
            MeasureAt(n, count == 0);
            lines = count + extra_;
            extra_ = 0;
            std::fprintf(stderr, "monitor: %s lines measured\n", n.c_str());
        }
        const auto start = Clock::now();
        f_.Button3->click();
        memo_.viewport()->repaint();
        Emit("monitor_clear_ms", Ms(Clock::now() - start));
        QApplication::processEvents();
        Emit("monitor_rss_empty_mb", empty / 1e6);
        Emit("monitor_rss_after_clear_mb", ResidentBytes() / 1e6);
    }

  private:
    // A record waiting on the port, then the tick that logs it.
    void Tick(bool empty) {
        if (empty) memo_.ClearLines();
        const std::string record = RecordChunk(sent_++);
        w_.Pty().Send(record);
        AwaitWaiting(fd_, static_cast<int>(record.size()));
        QApplication::processEvents();
        if (!empty) ++extra_;
    }

    void MeasureAt(const std::string& n, bool empty) {
        std::vector<double> tick, repaint;
        for (int i = 0; i < kSamples; ++i) {
            Tick(empty);
            tick.push_back(Us([&] { f_.Timer1Timer(); }));
            QApplication::processEvents();
            Tick(empty);
            repaint.push_back(Us([&] {
                f_.Timer1Timer();
                QApplication::processEvents();
            }));
        }
        Emit("monitor_tick_" + n + "_us", Median(tick));
        Emit("monitor_repaint_" + n + "_us", Median(repaint));
        auto scroll = [this](QAbstractSlider::SliderAction action) {
            bar_.triggerAction(action);
            memo_.viewport()->repaint();
        };
        std::vector<double> top, end, page;
        for (int i = 0; i < kSamples; ++i) {
            top.push_back(Us([&] { scroll(QAbstractSlider::SliderToMinimum); }));
            end.push_back(Us([&] { scroll(QAbstractSlider::SliderToMaximum); }));
            page.push_back(Us([&] { scroll(QAbstractSlider::SliderPageStepSub); }));
            page.push_back(Us([&] { scroll(QAbstractSlider::SliderPageStepAdd); }));
        }
        Emit("monitor_top_" + n + "_us", Median(top));
        Emit("monitor_end_" + n + "_us", Median(end));
        Emit("monitor_page_" + n + "_us", Median(page));
        scroll(QAbstractSlider::SliderToMaximum);
        QApplication::processEvents();
    }

    Window w_;
    TForm1& f_;
    TMemo& memo_;
    QScrollBar& bar_;
    int fd_ = -1;
    int sent_ = 0;
    long extra_ = 0;  // lines the ticks added at the last count
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);
    MonitorBench().Run();
    return 0;
}
