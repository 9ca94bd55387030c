// The command bridge's message reader, on the core's strict JSON reader
// (nesting limit, UTF-8 only, exactly one value).
#include "shell/bridge_message.h"

#include "lib/json.h"

namespace tovik::shell {
namespace {

// Compares without stopping at the first difference, so that the time taken
// tells a page nothing about the token.
bool same_token(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

Result<std::string> byte_values(const Json& values) {
  if (!values.is_array()) return fail(kMalformedMessageText);
  std::string bytes;
  bytes.reserve(values.size());
  for (const Json& value : values) {
    if (!value.is_number_unsigned() || value.get<Json::number_unsigned_t>() > 0xFF) return fail(kMalformedMessageText);
    bytes.push_back(static_cast<char>(value.get<Json::number_unsigned_t>()));
  }
  return bytes;
}

}  // namespace

Result<BridgeCommand> read_bridge_message(const std::optional<std::string_view>& message,
                                          std::string_view channel_token) {
  if (!message || message->size() > kMaxBridgeMessageBytes) return fail(kNotFromBridgeText);
  Result<JsonDoc> doc = parse_json(*message);
  if (!doc || !doc->value().is_object()) return fail(kNotFromBridgeText);
  const Json& object = doc->value();
  const JsonNode root = doc->root();
  // Without the run's token the message did not come from the bridge (a
  // frame that has no bridge can still reach the channel object).
  const auto token = object.find("token");
  if (token == object.end() || !token->is_string() || root.repeated("token") ||
      !same_token(token->get_ref<const std::string&>(), channel_token)) {
    return fail(kNotFromBridgeText);
  }

  const auto name = object.find("name");
  const auto args = object.find("args");
  const auto bytes = object.find("bytes");
  const bool one_payload = (args == object.end()) != (bytes == object.end());
  if (name == object.end() || !name->is_string() || !one_payload || root.repeated("name") ||
      root.repeated("args") || root.repeated("bytes")) {
    return fail(kMalformedMessageText);
  }
  BridgeCommand command;
  command.name = name->get<std::string>();
  if (args != object.end()) {
    if (!args->is_string()) return fail(kMalformedMessageText);
    command.args.text = args->get<std::string>();
    return command;
  }
  Result<std::string> payload = byte_values(*bytes);
  if (!payload) return payload.failure();
  command.args.text = std::move(payload).value();
  command.args.is_bytes = true;
  return command;
}

}  // namespace tovik::shell
