// A delivered line as the backend sends it and as the overlay page receives
// it, and the inbox reply that carries the waiting lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace tovik {

struct Incoming {
  std::string id;
  std::string message;
  bool anonymous = false;
  std::string sender_name;

  // Compact JSON, keys in declared order: the `bimo-arrival` payload.
  std::string body() const;
  // Every field required; a repeated one, null or another type refuses it.
  static Result<Incoming> deserialize(const JsonNode& node);

  bool operator==(const Incoming&) const = default;
};

// The reply of GET /api/inbox.
struct InboxResponse {
  std::vector<Incoming> messages;

  // One bad element refuses the whole reply.
  static Result<InboxResponse> deserialize(std::string_view text);
};

}  // namespace tovik
