// Hands freed heap memory back to the system after a large reply. Parsed, a
// reply may take many times its length; once it is dropped the allocator
// keeps those pages for reuse, and without this the program would carry one
// hostile reply's peak as resident memory for the rest of its run. How
// memory goes back is the platform's (GiveBackMemory); when is decided here.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tovik {

// Replies from this length on count as large. Ordinary replies are a few
// kilobytes (a profile with its picture some 130 KiB).
inline constexpr std::size_t kLargeReplyBytes = std::size_t{256} << 10;

// Returns the allocator's free pages to the system.
using GiveBackMemory = std::function<void()>;

// The give-back of one reply. Copies share it, and it runs once, when the
// last copy is dropped, and only if a large reply was noted: each holder of
// a copy of the reply (the code that reads it, the shell while it hands the
// page its answer) keeps one until its copy is freed. Made before the reply
// it watches, so that it outlives everything made from that reply.
class GiveBackAfterLargeReply {
 public:
  // Without a give-back (an empty one) nothing is handed back.
  explicit GiveBackAfterLargeReply(GiveBackMemory give_back = {});

  void note(std::size_t reply_bytes);

  // A share for a holder outside this code, such as the shell.
  std::shared_ptr<const void> share() const { return pending_; }

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

}  // namespace tovik
