// The program on a Wayland desktop: a headless weston of the test's own, the program on it with
// Qt's wayland platform and a pseudo-terminal as COM2. Its window is made on the compositor (the
// client's protocol log shows the toplevel and its title), and it takes the records that arrive.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/line.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using quenby_test::Child;
using quenby_test::WaitUntil;

constexpr const char* kSocket = "quenby-wayland";

class Wayland : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(dir_.Path().c_str(), 0700);  // as a runtime directory must be
        compositor_.emplace(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--no-config",
                                     "--idle-time=0", std::string("--socket=") + kSocket},
            Env(), dir_.File("weston.out"), dir_.File("weston.err"));
        const std::string socket = dir_.File(kSocket);
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); }, 60s))
            << "weston made no socket:\n"
            << compositor_->Err();
    }
    void TearDown() override {
        if (HasFailure()) {
            dir_.Keep();
            std::fprintf(stderr, "wayland: files of the failed test kept in %s\n",
                         dir_.Path().c_str());
        }
    }

    // What the program and the compositor run with: no X display at all.
    quenby_test::Env Env() const {
        return {{"XDG_RUNTIME_DIR", dir_.Path()}, {"WAYLAND_DISPLAY", kSocket}, {"DISPLAY", ""}};
    }

    quenby_test::TempDir dir_{"quenby-wayland"};
    std::optional<Child> compositor_;  // stopped after the program, declared first
};

TEST_F(Wayland, ProgramOpensItsWindowAndTakesRecords) {
    e2e::Line com2;
    quenby_test::Env env = Env();
    env["QT_QPA_PLATFORM"] = "wayland";
    env["WAYLAND_DEBUG"] = "client";
    env["QUENBY_COM2"] = com2.Slave();
    Child program({QUENBY_BIN_DIR "/quenby"}, env, dir_.File("quenby.out"),
                  dir_.File("quenby.err"));

    // Opening COM2 at start sets the line to 115200 bit/s.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const termios t = com2.Settings();
            return cfgetospeed(&t) == B115200;
        },
        60s))
        << program.Err();
    const std::regex toplevel(R"(xdg_toplevel@\d+\.set_title\("Quenby "\))");
    EXPECT_TRUE(WaitUntil([&] { return std::regex_search(program.Err(), toplevel); }, 60s))
        << "no toplevel titled \"Quenby \" on the compositor";

    const std::string record =
        "\x1a"
        "ad0:00001234ad1:00005678\r\n";
    for (int i = 0; i < 20; ++i) com2.Send(record);
    EXPECT_TRUE(com2.WaitDrained(30s)) << com2.Queued() << " bytes left unread";
    EXPECT_TRUE(program.Running());
    program.Stop();
}

}  // namespace
