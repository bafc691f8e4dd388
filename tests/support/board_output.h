#pragma once

// What the simulated board (tools/board.cpp) sends and prints, for the tests and benchmarks that
// check readings against it.

#include <chrono>
#include <string>
#include <vector>

namespace quenby_test {

// Step `step` of the board's --ramp: "ad0:%08d" from 1000 and "ad1:%08d" from 3000 (24 bytes, no
// line end).
std::string RampRecord(int step);

// One "tx T record" line of --stamp: when the board sent the record (steady clock) and its 24
// bytes.
struct BoardStamp {
    std::chrono::steady_clock::time_point at;
    std::string record;
};

// Every stamp in the board's standard output `out`, in order; other lines are skipped.
std::vector<BoardStamp> BoardStamps(const std::string& out);

}  // namespace quenby_test
