#pragma once
// Keeping the windowed game's heap small: few malloc arenas, and the heap's free pages
// handed back once a scene is up.

namespace app {

// A few malloc arenas for the whole process (glibc otherwise makes one per thread
// that allocates, up to eight per core, each keeping its free pages). Call before
// any thread starts. Large blocks are mapped on their own, so freeing one returns it.
void tuneMalloc();

// Hands the heap's free pages back to the system (after a scene load has freed the
// set-up's scratch memory).
void trimHeap();

}  // namespace app
