// The command bridge's message reader, on the core's strict JSON reader
// (nesting limit, UTF-8 only, exactly one value).
#include "shell/bridge_message.h"

#include <charconv>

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

bool carries_token(const JsonDoc& doc, std::string_view channel_token) {
  const Json& object = doc.value();
  if (!object.is_object()) return false;
  const auto token = object.find("token");
  return token != object.end() && token->is_string() && !doc.root().repeated("token") &&
         same_token(token->get_ref<const std::string&>(), channel_token);
}

// Whether `text` starts with the escape of a UTF-16 surrogate: a backslash,
// "u" and four hex digits from D800 to DFFF.
bool starts_with_surrogate_escape(std::string_view text) {
  if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return false;
  unsigned code = 0;
  const char* digits = text.data() + 2;
  const auto [end, error] = std::from_chars(digits, digits + 4, code, 16);
  return error == std::errc() && end == digits + 4 && code >= 0xD800 && code <= 0xDFFF;
}

// The message with the faults its strings may hold made harmless: every
// surrogate escape becomes U+FFFD and every byte outside ASCII a "?". Read
// only for its token, which is ASCII: when the message then carries the
// token, it came from the bridge and only its text was malformed.
std::string with_text_faults_replaced(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  bool in_string = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      text += '?';
    } else if (in_string && starts_with_surrogate_escape(message.substr(i))) {
      text += "\\uFFFD";
      i += 5;
    } else if (in_string && c == '\\' && i + 1 < message.size()) {
      text += c;
      text += message[++i];  // a byte outside ASCII here stays and spoils the parse
    } else {
      if (c == '"') in_string = !in_string;
      text += c;
    }
  }
  return text;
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
  if (!doc) {
    Result<JsonDoc> mended = parse_json(with_text_faults_replaced(*message));
    return fail(mended && carries_token(*mended, channel_token) ? kMalformedTextText : kNotFromBridgeText);
  }
  // Without the run's token the message did not come from the bridge (a
  // frame that has no bridge can still reach the channel object).
  if (!carries_token(*doc, channel_token)) return fail(kNotFromBridgeText);
  const Json& object = doc->value();
  const JsonNode root = doc->root();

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
