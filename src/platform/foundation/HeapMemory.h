#pragma once

#include <cstddef>

namespace tavlo {

// A block this large is worth giving back to the system as a job lets it go; below it, the system
// calls cost more than the memory they return.
constexpr size_t kLargeBlock = size_t{1} << 20;

// Free heap below this is kept: giving it back costs more than it returns.
constexpr size_t kFreeHeapWorthReleasing = size_t{16} << 20;

// Has every thread of the process take its memory from one heap, from now on; called before the
// program starts its threads. A store load reads on one thread and writes beside it on another:
// with a heap each, what one thread lets go stays with its heap and the other grows its own
// instead, so the load peaks at the sum of the two heaps' highs. The threads that allocate much
// at once are few, and take turns on the heap's lock at little cost.
void shareOneHeap();

// Gives the heap's free pages back to the system when it holds at least kFreeHeapWorthReleasing
// of them; answers whether it did. The allocator keeps the memory a large job let go (a store
// load) for the process's next allocations, so without this the program stays as large as the job
// made it. Giving it back costs a system call per free block, each of which stops every thread's
// view of the memory (some 0.4 ms on a virtual machine of 8 cores): hundreds after a large load,
// a tenth of its time or more, worth it only where the memory kept would be large beside the
// program.
bool releaseFreeHeap();

// Asks for releaseFreeHeap on a thread of its own and returns at once: a job that lets much memory
// go (a store load) asks as it ends, and its caller does not wait for the system calls. Asks made
// while a release is waiting or running are served by one more release after it.
void releaseFreeHeapLater();

// Waits until every release asked for so far has run.
void waitForHeapRelease();

// Gives back the whole pages between `begin` and `end` of a block the caller owns and will not
// read again (the bytes it read of a large text): they read as zeros from then on and cost no
// memory until written. The block stays allocated; freeing it is the owner's. Answers where the
// pages given back end (`end` down to a page, or `begin` when none was): a caller that lets a block
// go from its start passes it as the next `begin`.
const char* releasePages(const void* begin, const void* end);

} // namespace tavlo
