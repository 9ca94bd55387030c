// The Linux give-back of freed heap memory (lib/memory_give_back.h): glibc
// keeps freed pages of its arenas for reuse until it is told to return them.
#pragma once

namespace tovik::shell {

void give_back_freed_memory();

}  // namespace tovik::shell
