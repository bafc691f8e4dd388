// The program the line test runs inside its machine: requests come one a line on standard input
// (the console) and each answer is one line "@ ok key=value ..." or "@ fail reason".

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/vm/guest_line.h"
#include "tests/vm/stop_watch.h"

namespace {

std::string Answer(const std::string& line) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    auto arg = [&in]() {
        long long v = 0;
        if (!(in >> v)) throw std::runtime_error("missing argument");
        return v;
    };
    if (what == "open") return vm_guest::Open(static_cast<std::uint32_t>(arg()));
    if (what == "stream") return vm_guest::Stream(static_cast<std::uint64_t>(arg()));
    if (what == "fill") return vm_guest::Fill();
    if (what == "close") return vm_guest::Close();
    if (what == "close-running") {
        const auto rate = static_cast<std::uint32_t>(arg());
        const auto rounds = static_cast<int>(arg());
        return vm_guest::CloseRunning(rate, rounds, static_cast<std::uint64_t>(arg()));
    }
    if (what == "exit-held") return vm_guest::ExitHeld(static_cast<std::uint32_t>(arg()));
    if (what == "exclusive") return vm_guest::Exclusive();
    if (what == "receive") {
        const auto seconds = static_cast<int>(arg());
        return vm_guest::Receive(seconds, static_cast<int>(arg()));
    }
    throw std::runtime_error("unknown request " + what);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vm_guest::StartStopWatch();
    // Every port button's COMn is the test port: each request opens the row that runs its rate.
    for (const char* com : {"QUENBY_COM1", "QUENBY_COM2", "QUENBY_COM3", "QUENBY_COM4"})
        ::setenv(com, vm_guest::kDevice, 1);
    std::printf("@ ready\n");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        if (line.empty()) continue;
        try {
            std::printf("@ ok %s\n", Answer(line).c_str());
        } catch (const std::exception& e) {
            std::printf("@ fail %s\n", e.what());
        }
    }
    return 0;
}
