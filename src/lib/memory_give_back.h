// Hands freed heap memory back to the system after a large reply. Parsed, a
// reply may take many times its length; once it is dropped the allocator
// keeps those pages for reuse, and without this the program would carry one
// hostile reply's peak as resident memory for the rest of its run.
#pragma once

#include <cstddef>

namespace tovik {

// Replies from this length on count as large. Ordinary replies are a few
// kilobytes (a profile with its picture some 130 KiB).
inline constexpr std::size_t kLargeReplyBytes = std::size_t{256} << 10;

// Declared before the reply it watches, so that it acts after everything
// made from that reply has been dropped.
class GiveBackAfterLargeReply {
 public:
  GiveBackAfterLargeReply() = default;
  GiveBackAfterLargeReply(const GiveBackAfterLargeReply&) = delete;
  GiveBackAfterLargeReply& operator=(const GiveBackAfterLargeReply&) = delete;
  ~GiveBackAfterLargeReply();

  void note(std::size_t reply_bytes) {
    if (reply_bytes >= kLargeReplyBytes) large_ = true;
  }

 private:
  bool large_ = false;
};

}  // namespace tovik
