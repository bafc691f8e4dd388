/*
 * Checks LineStore against a plain std::vector<std::string> that receives the same appends,
 * inserts, replacements and erases, and checks that Clear hands its memory back. Lines reads every
 * stored line back by index, so a whole store compares with the model in one equality.
 * ResidentBytes reads the process's resident set from /proc/self/statm, so the memory test depends
 * on that Linux file.
 */
#include "monitor/line_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const LineStore& store) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.Count(); ++i) lines.emplace_back(store.Line(i));
    return lines;
}

std::size_t ResidentBytes() {
    long pages = 0, resident = 0;
    // The second statm field is the resident page count; if the read fails both values stay 0.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// Random edits against a plain vector of strings, with lengths that cross the one-byte count
// (127/128), lines longer than a block, and enough lines for several index pages.
TEST(LineStore, EditsMatchAVectorOfStrings) {
    // A fixed seed makes every run, and any failure, repeat exactly.
    std::mt19937 random(15);
    const std::size_t lengths[] = {0, 1, 28, 127, 128, 300, 16383, 16384, (1u << 20) + 5};
    LineStore store;
    std::vector<std::string> model;
    auto text = [&] {
        const std::size_t n = lengths[random() % std::size(lengths)];
        // The appended random number makes lines of equal length and letter still differ.
        return std::string(n, static_cast<char>('a' + random() % 26)) + std::to_string(random());
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40000; ++i) {
            // Only every hundredth appended line comes from text(); the rest are short record-like
            // lines.
            const std::string t = i % 100 == 0 ? text() : "ad0:0000" + std::to_string(i);
            store.Append(t);
            model.push_back(t);
        }
        for (int i = 0; i < 200; ++i) {
            // at may equal the size, so inserts also land at the end and erases there remove
            // nothing.
            const std::size_t at = random() % (model.size() + 1);
            switch (random() % 3) {
                case 0: {
                    const std::vector<std::string> t(random() % 3 + 1, text());
                    store.Insert(at, {t.begin(), t.end()});
                    model.insert(model.begin() + static_cast<long>(at), t.begin(), t.end());
                    break;
                }
                case 1:
                    // Replace needs an existing line, so a position at the end is skipped.
                    if (at < model.size()) {
                        const std::string t = text();
                        store.Replace(at, t);
                        model[at] = t;
                    }
                    break;
                default: {
                    // Clamped so an erase never runs past the end; n may be 0.
                    const std::size_t n =
                        std::min<std::size_t>(random() % 20000, model.size() - at);
                    store.Erase(at, n);
                    model.erase(model.begin() + static_cast<long>(at),
                                model.begin() + static_cast<long>(at + n));
                }
            }
        }
        ASSERT_EQ(Lines(store), model) << "round " << round;
    }
    // Erasing every line, then appending, checks that an emptied store still takes lines.
    store.Erase(0, store.Count());
    EXPECT_EQ(store.Count(), 0u);
    store.Append("after");
    EXPECT_EQ(Lines(store), std::vector<std::string>{"after"});
}

// Emptying hands the memory back to the system, and the store takes lines again afterwards.
TEST(LineStore, ClearReturnsTheMemory) {
    LineStore store;
    const std::size_t before = ResidentBytes();
    for (int i = 0; i < 2000000; ++i) store.Append("ad0:00001234ad1:00005678^M^J");
    const std::size_t filled = ResidentBytes();
    // Each 28-character line must raise resident memory by over 30 bytes, proving the lines were
    // really stored.
    EXPECT_GT(filled - before, 2000000u * 30);
    // Mapped memory under 40 bytes a line leaves under 12 bytes of overhead beyond each line's
    // text.
    EXPECT_LT(store.MappedBytes(), 2000000u * 40);
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.MappedBytes(), 0u);
    // Resident memory must fall back to within a twentieth of the growth.
    EXPECT_LT(ResidentBytes(), before + (filled - before) / 20);
    store.Append("first");
    EXPECT_EQ(Lines(store), std::vector<std::string>{"first"});
}
