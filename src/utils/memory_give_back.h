#pragma once
// Gives the allocator's free memory back to the system. glibc keeps what the threads free in
// their arenas: free chunks amid an arena stay resident, and only the main arena's top is ever
// returned by free() itself. A burst (the catch-up after the program stood still for seconds,
// when every queue is drained at once) leaves tens of MB so, for good. malloc_trim(0) releases
// the free pages of every arena (madvise) while keeping the arenas, except the free top of a
// thread's arena: that goes back only in a free() that leaves it larger than the trim threshold
// (twice the largest block freed so far), so what a thread allocates in bursts of large blocks
// is best mapped for itself. It walks the arenas under their locks: milliseconds for a station's
// heap, so it is done off the frame's threads, and seldom.
// Any thread.

#include <cstdint>

namespace Mirn {

// Trims every arena; the resident bytes the process had less after it than before (0 when it
// had not less, or they could not be read).
int64_t give_back_free_memory();

// The process's resident bytes now (/proc/self/statm); -1 when they cannot be read.
int64_t resident_bytes();

}  // namespace Mirn
