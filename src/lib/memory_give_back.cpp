#include "lib/memory_give_back.h"

#include <atomic>
#include <utility>

namespace tovik {

struct GiveBackAfterLargeReply::Pending {
  GiveBackMemory give_back;
  // Noted by whichever thread reads the reply; read by the one that drops it last.
  std::atomic<bool> large{false};

  ~Pending() {
    if (large.load() && give_back) give_back();
  }
};

GiveBackAfterLargeReply::GiveBackAfterLargeReply(GiveBackMemory give_back)
    : pending_(std::make_shared<Pending>(std::move(give_back))) {}

void GiveBackAfterLargeReply::note(std::size_t reply_bytes) {
  if (reply_bytes >= kLargeReplyBytes) pending_->large.store(true);
}

}  // namespace tovik
