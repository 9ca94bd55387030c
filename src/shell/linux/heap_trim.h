// The Linux give-back of freed heap memory (lib/memory_give_back.h): glibc
// keeps freed pages of its arenas for reuse until it is told to return them.
#pragma once

namespace tovik::shell {

// Holds glibc's mapping and trim thresholds at their starting values. Once
// a large block is freed glibc raises them (up to 32 and 64 MiB); from then
// on a worker thread's arena keeps its freed top below that size, and
// malloc_trim trims the top of the main arena only: a 16 MiB reply parsed on
// a worker left some 60 MiB resident. Called once at start.
void hold_heap_thresholds();

// malloc_trim: returns the free pages inside every arena and the free top of
// the main one; a worker arena's top is returned by free() itself, at the
// threshold held above.
void give_back_freed_memory();

}  // namespace tovik::shell
