#pragma once

#include <cstddef>
#include <vector>

namespace tavlo {

// Memory for the many arrays of one job that all go together when the job ends (a store load's
// index). Its pieces lie side by side in a few chunks, so the arrays of a score of tables share
// pages instead of each touching its own: the first megabyte from the heap (a small job takes a
// few bytes of memory touched already), the rest mapped from the system in large pages where it
// allows them (a fault per 2 MB instead of per 4 KB; a page first touched costs more than its
// bytes in a virtual machine). A mapping's pages untouched cost nothing but their addresses. A
// piece given back (an array grown out of it) serves the next pieces that fit in it; the chunks
// go back when the arena goes.
class PageArena {
public:
    PageArena() = default;
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;
    ~PageArena();

    // `bytes` of memory for plain values of any alignment, held until the arena goes; unspecified
    // bytes. Throws std::bad_alloc when the system has no room.
    void* take(size_t bytes);
    // A piece taken before, of that many bytes, no longer used.
    void giveBack(void* piece, size_t bytes);

private:
    struct Chunk {
        void* at;
        size_t bytes;
        bool mapped; // else from the heap
    };
    // A new chunk with room for at least `bytes` (the chunks double), from the heap while the
    // arena's first megabyte lasts, else mapped in large pages.
    void addChunk(size_t bytes);

    struct Room {
        char* at;
        size_t bytes;
    };
    std::vector<Chunk> chunks_;
    size_t heapBytes_ = 0;
    std::vector<Room> givenBack_; // a few: an array's growths are few
    char* next_ = nullptr;
    char* end_ = nullptr;
};

} // namespace tavlo
