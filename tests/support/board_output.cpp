/*
 * Builds the board's ramp records and turns its stamp lines back into send times and records.
 */
#include "tests/support/board_output.h"

#include <cstdio>
#include <regex>
#include <sstream>

namespace quenby_test {

std::string RampRecord(int step) {
    char r[32];
    // Step 5 gives "ad0:00001005ad1:00003005", 24 bytes plus the terminator in the 32-byte buffer.
    std::snprintf(r, sizeof r, "ad0:%08dad1:%08d", 1000 + step, 3000 + step);
    return r;
}

std::vector<BoardStamp> BoardStamps(const std::string& out) {
    std::vector<BoardStamp> stamps;
    std::istringstream lines(out);
    static const std::regex kStamp("tx (\\d+) (.{24})");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        // regex_match must cover the whole line, so only exactly 24 record bytes after the
        // nanosecond count qualify.
        if (std::regex_match(line, m, kStamp))
            stamps.push_back(
                {std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(m[1]))),
                 m[2]});
    }
    return stamps;
}

}  // namespace quenby_test
