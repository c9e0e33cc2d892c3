#include "app/memory.h"

#include <malloc.h>

namespace app {

void tuneMalloc() {
    mallopt(M_ARENA_MAX, 2);
    // Blocks of a megabyte or more (a mesh's arrays while it is built and uploaded,
    // the music's mixing buffers) get pages of their own, handed back the moment they
    // are freed. Left to itself glibc raises this bound each time such a block is
    // freed, after which the next ones stay in the heap as free pages at the load's peak.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

void trimHeap() {
    malloc_trim(0);
}

}  // namespace app
