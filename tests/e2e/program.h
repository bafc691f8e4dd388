#pragma once

// The real program under test, started on the session's display, and the places of the controls
// a test clicks.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"
#include "ui/form_table.h"

namespace e2e {

// A control's place in the window's client area.
struct Control {
    int x, y, w, h;
};

namespace controls {
// A control's place in the window's client area, from the window's one table of controls.
constexpr Control Place(std::string_view name) {
    const form::Control& c = form::Row(name);
    if (c.parent == "Form1") return {c.left, c.top, c.width, c.height};
    const Control parent = Place(c.parent);
    return {parent.x + c.left, parent.y + c.top, c.width, c.height};
}
// The smallest place that holds both.
constexpr Control Union(const Control& a, const Control& b) {
    const int x = a.x < b.x ? a.x : b.x, y = a.y < b.y ? a.y : b.y;
    const int right = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    const int bottom = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return {x, y, right - x, bottom - y};
}
inline constexpr Control kFileTrans = Place("Button2");
inline constexpr Control kDataOut0x55 = Place("Button1");
inline constexpr Control kDataOut0xAA = Place("Button4");
inline constexpr Control kCom1 = Place("RadioButton3");
inline constexpr Control kCom2 = Place("RadioButton4");
inline constexpr Control kCom3 = Place("RadioButton1");
inline constexpr Control kCom4 = Place("RadioButton2");
// The two channel boxes and the record line below them: everything a record changes.
inline constexpr Control kReadings = Union(Union(Place("ad0"), Place("ad1")), Place("Edit4"));
inline constexpr Control kClock = Place("Edit1");
inline constexpr Control kMonitor = Place("Memo1");
inline constexpr Control kMonClr = Place("Button3");
inline constexpr Control kRecord = Place("Edit4");
// Each channel's maximum, minimum and difference.
inline constexpr Control kChannel0 = Union(Union(Place("Edit2"), Place("Edit5")), Place("Edit6"));
inline constexpr Control kChannel1 = Union(Union(Place("Edit7"), Place("Edit8")), Place("Edit9"));
}  // namespace controls

class Session;

using quenby_test::Clock;
using namespace std::chrono_literals;

// The real program, started on the session's display with its ports in the session's directory.
class Program {
  public:
    struct Options {
        bool asNobody = false;
        std::string name = "quenby";  // names its output files
    };
    explicit Program(Session& session) : Program(session, Options{}) {}
    Program(Session& session, Options options);
    ~Program();

    pid_t Pid() const { return child_.Pid(); }
    bool Running() { return child_.Running(); }
    std::optional<int> WaitExit(Clock::duration limit) { return child_.WaitExit(limit); }
    std::string Stderr() const { return child_.Err(); }
    bool WaitStderr(const std::string& text, Clock::duration limit = 30s);

    unsigned long Window() const { return window_; }
    std::vector<unsigned long> VisibleWindows() const;

    // A press and release of the left button in the middle of a control (on a port button's
    // indicator).
    void Click(const Control& c, int times = 1);
    void Close() const;
    // FileTrans, the full path typed into the dialog's name box, `beforeReturn`, Return. Waits
    // for the dialog to go. Returns false if it never appeared.
    bool ChooseFile(const std::string& path, const std::function<void()>& beforeReturn = {});
    bool DialogOpen() const;
    // A whole choice of a file to transfer: ChooseFile, then the dialog gone.
    bool Transfer(const std::string& path);

    // Whether the program holds the device open now.
    bool HasOpen(const std::string& device) const;
    bool WaitOpen(const std::string& device, Clock::duration limit = 30s) const;
    bool WaitReleased(const std::string& device, Clock::duration limit = 30s) const;
    // User plus system CPU time so far.
    double CpuSeconds() const;
    // The screen's RGB bytes over a rectangle of the client area.
    std::string Capture(const Control& area) const;

  private:
    bool WaitWindow();

    Session& session_;
    quenby_test::Child child_;
    unsigned long window_ = 0;
    int originX_ = 0, originY_ = 0;
};

}  // namespace e2e
