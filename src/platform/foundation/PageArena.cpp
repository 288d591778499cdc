#include "platform/foundation/PageArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tavlo {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// The arena's first megabyte comes from the heap, in chunks that double from kFirstChunk: a job of
// a few keys takes a few bytes of memory touched already, with no call to the system.
constexpr size_t kFirstChunk = size_t{16} << 10;
constexpr size_t kHeapBytes = size_t{1} << 20;
constexpr size_t kFirstMapping = 8 * kLargePage;
// Every piece starts on its own cache line.
constexpr size_t kAlignment = 64;

size_t roundUp(size_t bytes, size_t to) { return (bytes + to - 1) & ~(to - 1); }

} // namespace

PageArena::~PageArena() {
    for (const Chunk& c : chunks_) {
        if (c.mapped) munmap(c.at, c.bytes);
        else std::free(c.at);
    }
}

void* PageArena::take(size_t bytes) {
    bytes = roundUp(std::max<size_t>(bytes, 1), kAlignment);
    // The smallest room given back that holds the piece, its pages touched already.
    auto room = givenBack_.end();
    for (auto r = givenBack_.begin(); r != givenBack_.end(); ++r)
        if (r->bytes >= bytes && (room == givenBack_.end() || r->bytes < room->bytes)) room = r;
    if (room != givenBack_.end()) {
        char* const piece = room->at;
        room->at += bytes;
        room->bytes -= bytes;
        if (room->bytes == 0) givenBack_.erase(room);
        return piece;
    }
    if (static_cast<size_t>(end_ - next_) < bytes) addChunk(bytes);
    void* piece = next_;
    next_ += bytes;
    return piece;
}

void PageArena::giveBack(void* piece, size_t bytes) {
    bytes = roundUp(std::max<size_t>(bytes, 1), kAlignment);
    givenBack_.push_back({static_cast<char*>(piece), bytes});
}

void PageArena::addChunk(size_t bytes) {
    chunks_.reserve(chunks_.size() + 1); // may throw before anything is taken
    const size_t last = chunks_.empty() ? 0 : chunks_.back().bytes;
    if (const size_t size = std::max({bytes, kFirstChunk, 2 * last}); heapBytes_ + size <= kHeapBytes) {
        void* at = std::aligned_alloc(kAlignment, size);
        if (!at) throw std::bad_alloc();
        chunks_.push_back({at, size, false});
        heapBytes_ += size;
        next_ = static_cast<char*>(at);
        end_ = next_ + size;
        return;
    }
    // Mapped a large page over, then trimmed to a start on a large page's bound: the system lays
    // large pages only over whole aligned ranges.
    const size_t size = roundUp(std::max({bytes, kFirstMapping, 2 * last}), kLargePage);
    void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    char* const rawAt = static_cast<char*>(raw);
    char* const at = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(rawAt), kLargePage));
    if (at > rawAt) munmap(rawAt, static_cast<size_t>(at - rawAt));
    if (const size_t tail = static_cast<size_t>(rawAt + size + kLargePage - (at + size)); tail > 0)
        munmap(at + size, tail);
    chunks_.push_back({at, size, true});
#ifdef MADV_HUGEPAGE
    madvise(at, size, MADV_HUGEPAGE); // advice only: a system without large pages maps small ones
#endif
    next_ = at;
    end_ = at + size;
}

} // namespace tavlo
