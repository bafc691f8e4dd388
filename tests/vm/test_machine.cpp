/*
 * Boots the guest in QEMU and talks to it over the console. The constructor starts QEMU with the
 * line descriptor as the backend of an added serial device and waits for "@ ready". Ask sends one
 * request line and turns the "@ ok" answer into numbers, and the destructor asks the guest to quit
 * and reaps QEMU. NextAnswer keeps all console output in console_, and scanned_ marks how far
 * lines have been consumed, so output that arrives between requests waits for the next call.
 */
#include "tests/vm/test_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace vm_line {

using Clock = std::chrono::steady_clock;

namespace {

// Must match both the descriptor number given to Spawn and the fd= in the chardev argument.
constexpr int kLineFdInQemu = 3;

std::string Tail(const std::string& text) {
    // Error messages carry only the last 2000 characters of console output.
    return text.size() <= 2000 ? text : text.substr(text.size() - 2000);
}

}  // namespace

TestMachine::TestMachine(const std::string& kernel, const std::string& initrd, int lineFd,
                         std::chrono::seconds bootLimit) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    toGuest_ = in[1];
    const std::vector<std::string> argv = {"qemu-system-x86_64",
                                           "-accel",
                                           "tcg",
                                           "-m",
                                           "256",
                                           "-smp",
                                           "1",
                                           "-nodefaults",
                                           "-no-reboot",
                                           "-display",
                                           "none",
                                           "-kernel",
                                           kernel,
                                           "-initrd",
                                           initrd,
                                           "-append",
                                           "console=ttyS0 quiet loglevel=1 panic=-1",
                                           "-serial",
                                           "stdio",
                                           "-chardev",
                                           "socket,id=line,fd=" + std::to_string(kLineFdInQemu),
                                           "-device",
                                           "isa-serial,chardev=line"};
    qemu_ = quenby_test::Spawn(argv, {}, in[0], fromGuest_.WriteEnd(), quenby_test::kInherit,
                               lineFd, kLineFdInQemu);
    ::close(in[0]);
    // The parent's copies of QEMU's pipe ends are closed, so reading fromGuest_ returns 0 once
    // QEMU exits; NextAnswer reports that as the machine having stopped.
    fromGuest_.CloseWriteEnd();
    // bootLimit counts from here, after QEMU has been started.
    const std::string first = NextAnswer(Clock::now() + bootLimit);
    if (first != "ready") throw std::runtime_error("the guest said " + first);
}

TestMachine::~TestMachine() {
    const std::string quit = "quit\n";
    if (::write(toGuest_, quit.data(), quit.size()) < 0) {
        // QEMU has gone already; stopping it below is all there is to do.
    }
    ::close(toGuest_);
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s, then sends SIGKILL and does a blocking waitpid so QEMU is
    // reaped.
    while (::waitpid(qemu_, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            ::kill(qemu_, SIGKILL);
            ::waitpid(qemu_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Fields TestMachine::Ask(const std::string& request, std::chrono::seconds limit) {
    const std::string line = request + "\n";
    // A short write counts as a refusal.
    if (::write(toGuest_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("the machine took no request");
    const std::string answer = NextAnswer(Clock::now() + limit);
    std::istringstream words(answer);
    std::string word;
    words >> word;
    // A "fail reason" answer, or anything else that does not start with ok, throws with the
    // request and the whole answer.
    if (word != "ok") throw std::runtime_error(request + ": " + answer);
    Fields fields;
    while (words >> word) {
        const auto eq = word.find('=');
        // For example, "ok written=300 queued=16" gives written 300 and queued 16. Words without
        // '=' are skipped, a value that is not a number makes stod throw, and a repeated key keeps
        // its last value.
        if (eq == std::string::npos) continue;
        fields[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
    }
    return fields;
}

std::string TestMachine::NextAnswer(Clock::time_point until) {
    for (;;) {
        // Lines already read: the console's CR LF ends each.
        for (auto end = console_.find('\n', scanned_); end != std::string::npos;
             end = console_.find('\n', scanned_)) {
            std::string line = console_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Lines without the "@ " mark, such as kernel output, are skipped. A trailing partial
            // line stays in console_ until its newline arrives.
            if (line.starts_with("@ ")) return line.substr(2);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // left is cut down to whole milliseconds, so less than one millisecond left counts as a
        // timeout.
        if (left.count() <= 0)
            throw std::runtime_error("no answer in time; the console said:\n" + Tail(console_));
        pollfd p{fromGuest_.ReadEnd(), POLLIN, 0};
        // A poll timeout or interruption loops back to check the lines and the deadline again.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fromGuest_.ReadEnd(), buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("the machine stopped; the console said:\n" + Tail(console_));
        console_.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace vm_line
