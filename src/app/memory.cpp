#include "app/memory.h"

#include <malloc.h>

namespace app {

void tuneMalloc() {
    mallopt(M_ARENA_MAX, 2);
}

void trimHeap() {
    malloc_trim(0);
}

}  // namespace app
