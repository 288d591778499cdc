#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tavlo {

// A block of memory that a large job's arrays grow in. Below 2 MB it is the allocator's; from there
// on it is mapped from the system on its own, in whole large pages and advised into them (a fault
// per 2 MB instead of per 4 KB, where the system allows them), grown by moving its pages (not its
// bytes: no copy, and no old block left behind in the heap), and given back to the system the
// moment it is let go, with no release of the heap afterwards. It holds plain bytes: the owner's
// objects in it must be trivially copyable.
class GrowableBlock {
public:
    GrowableBlock() = default;
    GrowableBlock(GrowableBlock&& other) noexcept;
    GrowableBlock& operator=(GrowableBlock&& other) noexcept;
    GrowableBlock(const GrowableBlock&) = delete;
    GrowableBlock& operator=(const GrowableBlock&) = delete;
    ~GrowableBlock();

    // Makes room for at least `bytes`, keeping the bytes held; those past the old size are
    // unspecified. The block may move. Throws std::bad_alloc when the system has no room.
    void reserve(size_t bytes);
    // The same for a block whose bytes are all to be written again: one in the heap is let go
    // before the larger is taken, not copied into it (a mapped one keeps its pages, which cost no
    // copy). Every byte is unspecified after a growth.
    void reserveAnew(size_t bytes);
    void* data() const { return data_; }
    size_t capacity() const { return capacity_; }

private:
    void clear() noexcept;

    void* data_ = nullptr;
    size_t capacity_ = 0;
    bool mapped_ = false;
};

// An array of plain values in a GrowableBlock: a large one lives outside the heap and grows
// without copying (see above).
template <class T> class BlockArray {
    static_assert(std::is_trivially_copyable_v<T>, "a block holds plain bytes");

public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() const { return static_cast<T*>(block_.data()); }
    T& operator[](size_t i) const { return data()[i]; }
    T* begin() const { return data(); }
    T* end() const { return data() + size_; }

    // Room for `count` values in all, without adding any.
    void reserve(size_t count) { block_.reserve(count * sizeof(T)); }
    // `count` values, each T{}. The values held go first: when the block cannot grow, none is.
    void assign(size_t count) {
        size_ = 0;
        block_.reserveAnew(count * sizeof(T));
        size_ = count;
        std::fill_n(data(), count, T{});
    }
    // `count` values, those past the values held each T{}.
    void resize(size_t count) {
        block_.reserve(count * sizeof(T));
        if (count > size_) std::fill(data() + size_, data() + count, T{});
        size_ = count;
    }
    void push_back(const T& value) {
        block_.reserve((size_ + 1) * sizeof(T));
        data()[size_++] = value;
    }
    void append(const T* values, size_t count) {
        if (count == 0) return;
        block_.reserve((size_ + count) * sizeof(T));
        std::memcpy(data() + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Holds none, keeping the block for the next values.
    void clearKeepingRoom() { size_ = 0; }
    // Lets the block go.
    void clear() {
        block_ = GrowableBlock();
        size_ = 0;
    }
    void swap(BlockArray& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(size_, other.size_);
    }

private:
    GrowableBlock block_;
    size_t size_ = 0;
};

} // namespace tavlo
