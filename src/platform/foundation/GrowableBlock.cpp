#include "platform/foundation/GrowableBlock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tavlo {

namespace {

// The size of a large page. From this size on a block is mapped on its own, by whole large pages:
// below it the allocator's heap serves it better.
constexpr size_t kLargePage = size_t{2} << 20;

// Large pages are asked for from this size on. A large page is resident whole from its first byte
// written, so a block's last one, partly filled, costs up to a large page beyond its bytes: a block
// of one large page (each block of a table's held rows, a mid-sized load's index) stays in small
// pages, where it would often weigh twice what it holds.
constexpr size_t kLargePagesFrom = 2 * kLargePage;

void adviseLargePages(void* at, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Advice only: a system without large pages maps small ones.
    if (bytes >= kLargePagesFrom) madvise(at, bytes, MADV_HUGEPAGE);
#endif
}

void* mapped(size_t bytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    adviseLargePages(at, bytes);
    return at;
}

} // namespace

GrowableBlock::GrowableBlock(GrowableBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

GrowableBlock& GrowableBlock::operator=(GrowableBlock&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

GrowableBlock::~GrowableBlock() { clear(); }

void GrowableBlock::clear() noexcept {
    if (mapped_) munmap(data_, capacity_);
    else std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    mapped_ = false;
}

void GrowableBlock::reserveAnew(size_t bytes) {
    if (bytes <= capacity_) return;
    if (!mapped_) clear();
    reserve(bytes);
}

void GrowableBlock::reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    // Doubling, so that a block grown an entry at a time moves a few times in all.
    size_t capacity = std::max(bytes, 2 * capacity_);
    if (capacity < kLargePage) {
        void* grown = std::realloc(data_, capacity);
        if (!grown) throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
        return;
    }
    capacity = (capacity + kLargePage - 1) & ~(kLargePage - 1);
    if (!mapped_) {
        void* at = mapped(capacity);
        if (capacity_) std::memcpy(at, data_, capacity_);
        std::free(data_);
        data_ = at;
    } else {
        // The pages move to the larger mapping; their bytes are not copied.
        void* at = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        if (at == MAP_FAILED) throw std::bad_alloc();
        adviseLargePages(at, capacity);
        data_ = at;
    }
    capacity_ = capacity;
    mapped_ = true;
}

} // namespace tavlo
