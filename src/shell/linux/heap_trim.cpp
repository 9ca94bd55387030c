// glibc's thresholds and malloc_trim.
#include "shell/linux/heap_trim.h"

#include <malloc.h>

namespace tovik::shell {

namespace {

// glibc's own starting value of both thresholds.
constexpr int kThresholdBytes = 128 * 1024;

}  // namespace

void hold_heap_thresholds() {
  // Setting either threshold stops glibc from raising both: blocks from this
  // size on are mapped and unmapped on their own, and free() gives back an
  // arena's top once it passes this size, in the workers' arenas too.
  ::mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
  ::mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
}

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace tovik::shell
