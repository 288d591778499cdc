#pragma once

#include "platform/foundation/PageArena.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavlo {

// An array of plain values in pieces, for a job that adds values one by one and does not know how
// many there will be. Each piece is twice the one before (a GrowableBlock: a large one is mapped
// from the system on its own, in large pages) and a value never moves: growing copies nothing and
// touches no memory but the new piece's, where an array grown by doubling copies all its values
// into memory touched for the first time at each step (a cost of its own for each page, besides
// the copy).
template <class T, size_t kFirstPieceBytes = 128> class PiecedArray {
    static_assert(std::is_trivially_copyable_v<T>, "a piece holds plain bytes");
    static constexpr size_t kFirstPiece = std::bit_floor(std::max<size_t>(kFirstPieceBytes / sizeof(T), 1));
    static constexpr int kFirstPieceBits = std::countr_zero(kFirstPiece);

public:
    explicit PiecedArray(PageArena& arena) : arena_(&arena) {}

    size_t size() const { return size_; }
    // Piece p holds the values from kFirstPiece * (2^p - 1) on, kFirstPiece * 2^p of them.
    T& operator[](size_t i) const {
        const size_t shifted = i + kFirstPiece;
        const int piece = std::bit_width(shifted) - 1 - kFirstPieceBits;
        return pieces_[static_cast<size_t>(piece)][shifted - (kFirstPiece << piece)];
    }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            const size_t count = kFirstPiece << pieces_.size();
            pieces_.reserve(pieces_.size() + 1); // either may throw: the array stays as it was
            pieces_.push_back(static_cast<T*>(arena_->take(count * sizeof(T))));
            capacity_ += count;
        }
        (*this)[size_++] = value;
    }
    // The first `count` values only (at most the size), keeping the pieces for the next values.
    void truncate(size_t count) { size_ = std::min(size_, count); }

private:
    PageArena* arena_;
    std::vector<T*> pieces_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace tavlo
