/*
 * Keeps a set of 64-bit keys as one bit per key in a vector of words starting at key 0, with
 * negative keys and keys far past the bits held in a hash set instead. Both inserts put a key in
 * the bits only while its word is below max(1024, half the keys held), and size_ counts the keys
 * held in either place.
 */
#include "platform/store/RowKeySet.h"

#include <algorithm>
#include <bit>

namespace tavlo {

namespace {
// The bits cover the first 64K keys of any table, and past them at most 32 bits a key held.
constexpr size_t kWordsAlways = 1024;
} // namespace

bool RowKeySet::insert(int64_t key) {
    if (contains(key)) return false;
    // size_ is raised before the bound is read, so the new key counts toward it: at 4000 keys with
    // this one, words below 2000 stay in the bits, which covers keys up to 127999.
    ++size_;
    const auto word = static_cast<uint64_t>(key) / 64;
    if (key < 0 || word >= std::max(kWordsAlways, size_ / 2)) {
        others_.insert(key);
        return true;
    }
    if (word >= bits_.size()) bits_.resize(std::max<size_t>(word + 1, 2 * bits_.size()), 0);
    bits_[word] |= uint64_t{1} << (key % 64);
    return true;
}

size_t RowKeySet::insertRange(int64_t first, int64_t last) {
    if (first > last) return 0;
    const auto count = static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
    const auto firstWord = static_cast<uint64_t>(first) / 64, lastWord = static_cast<uint64_t>(last) / 64;
    // As insert places them: in the bits while they stay within twice the keys held.
    if (first < 0 || !others_.empty() || lastWord >= std::max<uint64_t>(kWordsAlways, (size_ + count) / 2)) {
        // A key in the range may already sit in others_, where the word count below would not see
        // it, so while others_ holds any key, each key goes through insert.
        size_t added = 0;
        // The loop ends on equality after the insert, so last may be INT64_MAX without ++key
        // overflowing.
        for (int64_t key = first;; ++key) {
            added += insert(key) ? 1 : 0;
            if (key == last) return added;
        }
    }
    if (lastWord >= bits_.size()) bits_.resize(std::max<size_t>(lastWord + 1, 2 * bits_.size()), 0);
    size_t added = 0;
    for (uint64_t word = firstWord; word <= lastWord; ++word) {
        const uint64_t from = word == firstWord ? static_cast<uint64_t>(first) % 64 : 0;
        const uint64_t to = word == lastWord ? static_cast<uint64_t>(last) % 64 : 63;
        // For first=70 and last=200, word 1 gets bits 6–63, word 2 gets all 64 bits and word 3
        // gets bits 0–8.
        const uint64_t mask = (~uint64_t{0} >> (63 - to)) & (~uint64_t{0} << from);
        added += static_cast<size_t>(std::popcount(mask & ~bits_[word]));
        bits_[word] |= mask;
    }
    size_ += added;
    return added;
}

void RowKeySet::clear() {
    bits_.clear();
    others_.clear();
    size_ = 0;
}

std::vector<int64_t> RowKeySet::sorted() const {
    std::vector<int64_t> keys;
    keys.reserve(size_);
    for (size_t word = 0; word < bits_.size(); ++word)
        for (uint64_t bits = bits_[word]; bits; bits &= bits - 1)
            keys.push_back(static_cast<int64_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits))));
    if (others_.empty()) return keys;
    const auto fromBits = static_cast<std::ptrdiff_t>(keys.size());
    keys.insert(keys.end(), others_.begin(), others_.end());
    // others_ is unordered and may hold keys below or between the bit keys, so its keys are sorted
    // and then merged in.
    std::sort(keys.begin() + fromBits, keys.end());
    std::inplace_merge(keys.begin(), keys.begin() + fromBits, keys.end());
    return keys;
}

} // namespace tavlo
