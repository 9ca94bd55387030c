// The reader of one message on the command bridge's channel: the JSON text
// that bridge.js posts, {"token", "name", and "args" (the arguments' JSON
// text) or "bytes" (an array of byte values)}. Whatever a page posts, the
// reader answers a command or a refusal; it never throws and keeps nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/shell.h"

namespace tovik::shell {

// Far above any command the pages send (settings, one short line, a
// backend call's small body), far below what would cost the program.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{1} << 20;

inline constexpr const char* kNotFromBridgeText = "commands are taken only through the command bridge";
inline constexpr const char* kMalformedMessageText = "the command message is malformed";
inline constexpr const char* kMalformedTextText =
    "the command message holds malformed text (a lone surrogate or bytes that are not UTF-8)";

struct BridgeCommand {
  std::string name;
  CommandArgs args;
};

// The command in `message` (none when the page posted something other than
// a text). Without the run's token it was not sent by the bridge; with it,
// every member must be there with its type. A message with the token whose
// text is not well-formed Unicode is refused as malformed text.
Result<BridgeCommand> read_bridge_message(const std::optional<std::string_view>& message,
                                          std::string_view channel_token);

}  // namespace tovik::shell
