#include "lib/memory_give_back.h"

#include <malloc.h>

namespace tovik {

GiveBackAfterLargeReply::~GiveBackAfterLargeReply() {
  if (large_) ::malloc_trim(0);
}

}  // namespace tovik
