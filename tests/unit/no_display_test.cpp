// Without a display the program says so on one line and ends with status 1, before Qt would
// abort; a platform that needs no display still starts.

#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/display_check.h"
#include "tests/support/child.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// Per these cases, empty values count as unset, text after a colon is ignored, offscreen and vnc
// need no display, and in a semicolon list any platform whose display is named, or that needs
// none, makes the result true.
TEST(DisplayNamed, FollowsThePlatformQtWillPick) {
    struct Case {
        const char *platform, *x11, *wayland;
        bool named;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {nullptr, ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true},
        {"xcb", nullptr, "wayland-0", false},
        {"xcb", ":1", nullptr, true},
        {"wayland", ":1", nullptr, false},
        {"wayland-egl", nullptr, "wayland-1", true},
        {"wayland;xcb", ":1", nullptr, true},
        {"wayland;xcb", nullptr, nullptr, false},
        {"xcb:dpi=96", ":1", nullptr, true},
        {"offscreen", nullptr, nullptr, true},
        {"vnc:size=800x600", nullptr, nullptr, true},
        {"xcb;offscreen", nullptr, nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayNamed(c.platform, c.x11, c.wayland), c.named)
            << (c.platform ? c.platform : "(unset)") << " DISPLAY=" << (c.x11 ? c.x11 : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
}

// The program with these variables removed from the test's environment and `env` added.
std::vector<std::string> Without(std::vector<std::string> names) {
    // env -u removes each named variable, so the program never inherits the test's own display.
    std::vector<std::string> argv = {"env"};
    for (const auto& n : names) argv.insert(argv.end(), {"-u", n});
    argv.push_back(QUENBY_BIN_DIR "/quenby");
    return argv;
}

TEST(NoDisplay, ProgramSaysSoOnOneLineAndEndsWithStatusOne) {
    quenby_test::TempDir dir("quenby-no-display");
    // The second case names a Wayland display but selects xcb, so only DISPLAY could satisfy it.
    const std::vector<std::pair<const char*, quenby_test::Env>> cases = {
        {"nothing set", {}},
        {"xcb without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-9"}}},
    };
    for (const auto& [what, env] : cases) {
        quenby_test::Child program(Without({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}), env,
                                   dir.File("out"), dir.File("err"));
        EXPECT_EQ(program.WaitExit(30s), 1) << what;
        // Exact equality means the message is the whole of stderr.
        EXPECT_EQ(program.Err(), kNoDisplayMessage) << what;
    }
}

TEST(NoDisplay, OffscreenPlatformStillStartsAndOpensItsPort) {
    quenby_test::TempDir dir("quenby-offscreen");
    // The slave path is given to the program as COM2; the test watches the master side.
    PtyPair com2;
    quenby_test::Child program(Without({"DISPLAY", "WAYLAND_DISPLAY"}),
                               {{"QT_QPA_PLATFORM", "offscreen"},
                                {"QUENBY_COM2", com2.SlavePath()},
                                {"XDG_RUNTIME_DIR", dir.Path()}},
                               dir.File("out"), dir.File("err"));
    // Opening COM2 sets the line to 115200 bit/s, which the master side sees.
    const bool opened = quenby_test::WaitUntil(
        [&] {
            termios t{};
            // Polls until the program has set the line to 115200 bit/s, or 30 s pass.
            return tcgetattr(com2.Master(), &t) == 0 && cfgetospeed(&t) == B115200;
        },
        30s);
    EXPECT_TRUE(opened) << program.Err();
    // Opening the port is not enough: the program must still be running and must not have reported
    // a missing display.
    EXPECT_TRUE(program.Running()) << program.Err();
    EXPECT_EQ(program.Err().find("no display"), std::string::npos) << program.Err();
}

}  // namespace
