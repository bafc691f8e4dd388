#pragma once

// The sample records the far end sends in the line test, shared by the host and the guest: record
// k carries 10000000 + k on channel 0 and 20000000 + k on channel 1, so a reading whose value
// has another form was made up from bytes of different records.

#include <cstdint>
#include <cstdio>
#include <string>

namespace vm_line {

inline constexpr std::int32_t kChannel0Base = 10000000;
inline constexpr std::int32_t kChannel1Base = 20000000;
inline constexpr std::int32_t kMaxRecords = 1000000;

inline std::string Record(std::int32_t k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "ad0:%08dad1:%08d\r\n", kChannel0Base + k, kChannel1Base + k);
    return buf;
}

// Whether `value` is one the far end sends on a channel with base `base`.
inline bool SentValue(std::int32_t value, std::int32_t base) {
    return value >= base && value < base + kMaxRecords;
}

// The byte at offset `i` of a test stream: not XON or XOFF, so flow control never sees it.
inline unsigned char StreamByte(std::uint64_t i) {
    return static_cast<unsigned char>(0x20 + i % 0x5f);
}

}  // namespace vm_line
