// malloc_trim over every arena, the worker threads' ones too.
#include "shell/linux/heap_trim.h"

#include <malloc.h>

namespace tovik::shell {

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace tovik::shell
