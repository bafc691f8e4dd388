/*
 * Implements LineStore with two mmap-backed structures. Byte blocks receive each line as a length
 * prefix followed by its bytes. Index pages hold one 64-bit locator per line, whose high 32 bits
 * name the block and low 32 bits the offset in it. Write fills only the newest block, Grow adds
 * index pages, and Clear unmaps both.
 */
#include "monitor/line_store.h"

#include <sys/mman.h>

#include <new>

namespace {

void* Map(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A mapping failure surfaces as std::bad_alloc, like a failed new.
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

constexpr std::size_t kLengthBytesMax = 10;  // a 64-bit count, 7 bits a byte

std::size_t PutLength(char* out, std::size_t n) {
    std::size_t k = 0;
    // Low 7 bits come first, with the high bit set while more bytes follow: 300 becomes 0xAC 0x02.
    for (; n >= 0x80; n >>= 7) out[k++] = static_cast<char>((n & 0x7F) | 0x80);
    out[k++] = static_cast<char>(n);
    return k;
}

}  // namespace

LineStore::~LineStore() {
    Clear();
}

std::size_t LineStore::MappedBytes() const {
    // Each index page is kPageLines locators of 8 bytes, 128 KiB.
    std::size_t bytes = pages_.size() * kPageLines * sizeof(std::uint64_t);
    for (const Block& b : blocks_) bytes += b.size;
    return bytes;
}

std::string_view LineStore::Line(std::size_t i) const {
    const std::uint64_t at = At(i);
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(blocks_[at >> 32].data + (at & 0xFFFFFFFFu));
    std::size_t n = 0;
    // Decodes the length prefix written by PutLength; the returned view starts right after it.
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *p++;
        n |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return {reinterpret_cast<const char*>(p), n};
}

std::uint64_t LineStore::Write(std::string_view text) {
    // kLengthBytesMax reserves room for the longest prefix, so the prefix and text never run past
    // the block.
    const std::size_t need = text.size() + kLengthBytesMax;
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < need) {
        // A line longer than a block gets a block of its own size, in whole pages.
        const std::size_t size = need <= kBlockBytes ? kBlockBytes : (need + 4095) / 4096 * 4096;
        blocks_.push_back({static_cast<char*>(Map(size)), size, 0});
    }
    Block& b = blocks_.back();
    const std::uint64_t at = (std::uint64_t{blocks_.size() - 1} << 32) | b.used;
    b.used += PutLength(b.data + b.used, text.size());
    text.copy(b.data + b.used, text.size());
    b.used += text.size();
    return at;
}

void LineStore::Grow(std::size_t n) {
    while (count_ + n > pages_.size() * kPageLines) {
        pages_.push_back(static_cast<std::uint64_t*>(Map(kPageLines * sizeof(std::uint64_t))));
    }
}

void LineStore::Append(std::string_view text) {
    const std::uint64_t at = Write(text);
    Grow(1);
    At(count_++) = at;
}

void LineStore::Insert(std::size_t i, const std::vector<std::string_view>& texts) {
    const std::size_t n = texts.size();
    Grow(n);
    // Shifts from the end backward so no locator is overwritten before it is moved; Grow runs
    // first so the shifted tail has pages.
    for (std::size_t k = count_; k > i; --k) At(k - 1 + n) = At(k - 1);
    for (std::size_t k = 0; k < n; ++k) At(i + k) = Write(texts[k]);
    count_ += n;
}

void LineStore::Replace(std::size_t i, std::string_view text) {
    At(i) = Write(text);
}

void LineStore::Erase(std::size_t first, std::size_t n) {
    for (std::size_t k = first; k + n < count_; ++k) At(k) = At(k + n);
    count_ -= n;
    // Pages past the last locator go back at once.
    const std::size_t keep = (count_ + kPageLines - 1) / kPageLines;
    while (pages_.size() > keep) {
        ::munmap(pages_.back(), kPageLines * sizeof(std::uint64_t));
        pages_.pop_back();
    }
}

void LineStore::Clear() {
    for (const Block& b : blocks_) ::munmap(b.data, b.size);
    for (std::uint64_t* page : pages_) ::munmap(page, kPageLines * sizeof(std::uint64_t));
    // Swapping with empty vectors also releases the vectors' own capacity.
    std::vector<Block>().swap(blocks_);
    std::vector<std::uint64_t*>().swap(pages_);
    count_ = 0;
}
