#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Lines of text as bytes, for a monitor that may hold tens of millions of them.
//
// Each line's bytes sit in an arena of large blocks, after a variable-length byte count; an index
// of one 8-byte locator per line (block and offset) finds them. Blocks and index pages are mapped
// from the system on their own, so Clear() hands every byte back at once instead of leaving it
// to the allocator's free lists. A line costs its bytes plus about 9.
//
// Appending is constant time. Changing, inserting or erasing a line in the middle moves the
// locators after it (linear), and the old bytes of a changed or erased line stay in the arena
// until Clear(): such edits come from typing, which is rare next to appending.
class LineStore {
  public:
    LineStore() = default;
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    std::size_t Count() const { return count_; }
    // Valid until the next change to the store.
    std::string_view Line(std::size_t i) const;

    void Append(std::string_view text);
    // Inserts the texts as lines before line i (i == Count() appends), moving the later locators
    // once.
    void Insert(std::size_t i, const std::vector<std::string_view>& texts);
    void Replace(std::size_t i, std::string_view text);
    // Erases lines [first, first + n).
    void Erase(std::size_t first, std::size_t n);
    // Drops every line and unmaps every block and index page.
    void Clear();

    // Bytes mapped for blocks and index pages.
    std::size_t MappedBytes() const;

  private:
    struct Block {
        char* data;
        std::size_t size;
        std::size_t used;
    };
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    static constexpr std::size_t kPageLines = std::size_t{1} << 14;  // 128 KiB of locators

    std::uint64_t Write(std::string_view text);  // the new bytes' locator
    std::uint64_t& At(std::size_t i) { return pages_[i / kPageLines][i % kPageLines]; }
    std::uint64_t At(std::size_t i) const { return pages_[i / kPageLines][i % kPageLines]; }
    void Grow(std::size_t n);  // room for n more locators

    std::vector<Block> blocks_;
    std::vector<std::uint64_t*> pages_;
    std::size_t count_ = 0;
};
