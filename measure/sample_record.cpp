/*
 * Turns an accepted chunk into display updates. FindRecord locates the lowest "ad0" tag, and
 * CutField copies the two 8-byte channel fields behind it. UpdateChannel parses each field, folds
 * it into that channel's value, maximum and minimum in ChannelStatistics, and appends the texts to
 * show. ProcessRecord runs these steps in order, channel 0 before channel 1, so the update list
 * always has the same sequence.
 */
#include "measure/sample_record.h"

#include <cstdio>

namespace measure {

namespace {

constexpr std::uint8_t kTag[] = {0x61, 0x64, 0x30};  // "ad0"

struct ChannelView {
    std::int32_t& value;
    std::int32_t& max;
    std::int32_t& min;
};

// Any channel other than Ch0 maps to the ad1 fields.
ChannelView ViewOf(ChannelStatistics& s, Channel channel) {
    if (channel == Channel::Ch0) return {s.ad0Value, s.ad0Max, s.ad0Min};
    return {s.ad1Value, s.ad1Max, s.ad1Min};
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 16 bytes hold the longest int32 text, "-2147483648", with its terminator.
std::string FormatDecimal(std::int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Display& d) {
    if (d.role == Role::LastRecord) return os << "last record";
    os << (d.channel == Channel::Ch0 ? "ad0 " : "ad1 ");
    switch (d.role) {
        case Role::Maximum:
            return os << "maximum";
        case Role::Minimum:
            return os << "minimum";
        default:
            return os << "difference";
    }
}

std::optional<std::size_t> FindRecord(const Chunk& chunk) {
    for (std::size_t a = 0; a <= kLastRecordStart; ++a) {
        if (chunk.at(a) == kTag[0] && chunk.at(a + 1) == kTag[1] && chunk.at(a + 2) == kTag[2]) {
            return a;
        }
    }
    return std::nullopt;
}

FieldBuffer CutField(const Chunk& chunk, std::size_t offset) {
    FieldBuffer field{};
    // Offsets past the received bytes read as 0 through Chunk::at, so such a field ends early at
    // its first 0.
    for (std::size_t i = 0; i < kFieldSize; ++i) field[i] = static_cast<char>(chunk.at(offset + i));
    field[kFieldSize] = '\0';
    return field;
}

std::string FieldText(const FieldBuffer& field) {
    return std::string(field.data());
}

std::int32_t FieldValue(const FieldBuffer& field) {
    const char* p = field.data();
    while (IsAsciiSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    std::int32_t value = 0;  // at most 8 digits: cannot overflow
    // Parsing stops at the first non-digit: " -12ab" gives -12, and "+" alone gives 0.
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

void UpdateChannel(ChannelStatistics& stats, Channel channel, const FieldBuffer& field,
                   std::vector<DisplayUpdate>& updates) {
    ChannelView ch = ViewOf(stats, channel);
    ch.value = FieldValue(field);
    // Maximum and minimum are checked separately, so one value can raise both, and the difference
    // is formatted only after both have been stored.
    if (ch.max < ch.value) {
        updates.push_back({{Role::Maximum, channel}, FieldText(field)});
        ch.max = ch.value;
    }
    if (ch.value < ch.min) {
        updates.push_back({{Role::Minimum, channel}, FieldText(field)});
        ch.min = ch.value;
    }
    updates.push_back({{Role::Difference, channel}, FormatDecimal(ch.max - ch.min)});
}

std::vector<DisplayUpdate> ProcessRecord(ChannelStatistics& stats, const Chunk& chunk) {
    return ProcessRecord(stats, chunk, ChunkText(chunk));
}

std::vector<DisplayUpdate> ProcessRecord(ChannelStatistics& stats, const Chunk& chunk,
                                         const std::string& chunkText) {
    std::vector<DisplayUpdate> updates;
    const auto start = FindRecord(chunk);
    // A chunk holds at most 28 bytes, so only a tag at offset 0 to 4 leaves room for all 24 record
    // bytes; a tag at 5 would need 29.
    if (!start || *start + kRecordSize > chunk.size()) return updates;
    // The last-record display shows the chunk's text up to its first 0 byte, not only the record.
    updates.push_back({kLastRecordDisplay, chunkText});
    const FieldBuffer field0 = CutField(chunk, *start + kChannel0FieldOffset);
    const FieldBuffer field1 = CutField(chunk, *start + kChannel1FieldOffset);
    UpdateChannel(stats, Channel::Ch0, field0, updates);
    UpdateChannel(stats, Channel::Ch1, field1, updates);
    return updates;
}

}  // namespace measure
