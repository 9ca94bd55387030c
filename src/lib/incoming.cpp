// Incoming's reader and writer, and the inbox reply's reader.
#include "lib/incoming.h"

#include <array>

namespace tovik {

std::string Incoming::body() const {
  return RecordWriter()
      .field("id", id)
      .field("message", message)
      .field("anonymous", anonymous)
      .field("senderName", sender_name)
      .compact();
}

Result<Incoming> Incoming::deserialize(const JsonNode& node) {
  Incoming line;
  // Each reader writes straight into `line` through the captured reference; read_record first
  // refuses any repeated listed key, then reads these keys in this order and stops at the first
  // failure. So a text with a bad `id` and no `message` fails on `id`.
  const std::array<RecordField, 4> fields{{
      {"id", [&](const JsonNode& n) { return read_into(n, line.id); }},
      {"message", [&](const JsonNode& n) { return read_into(n, line.message); }},
      {"anonymous", [&](const JsonNode& n) { return read_into(n, line.anonymous); }},
      {"senderName", [&](const JsonNode& n) { return read_into(n, line.sender_name); }},
  }};
  // read_record also takes a list, by position: `["a","b",true,"c"]` gives a line, while three or
  // five elements are refused.
  if (Status read = read_record(node, "Incoming", fields, MissingFields::Refuse); !read) return read.failure();
  return line;
}

Result<InboxResponse> InboxResponse::deserialize(std::string_view text) {
  Result<JsonDoc> doc = parse_json(text);
  if (!doc) return doc.failure();
  InboxResponse reply;
  // Lines are gathered apart and moved in only when all read, so a failure leaves `reply.messages`
  // empty.
  const auto read_messages = [&](const JsonNode& list) -> Status {
    if (!list.value().is_array()) return fail(invalid_type(list.value(), "a sequence"));
    std::vector<Incoming> lines;
    lines.reserve(list.value().size());
    for (std::size_t i = 0; i < list.value().size(); ++i) {
      Result<Incoming> line = Incoming::deserialize(list.element(i));
      if (!line) return line.failure();
      lines.push_back(std::move(line).value());
    }
    reply.messages = std::move(lines);
    return {};
  };
  const std::array<RecordField, 1> fields{{{"messages", read_messages}}};
  // The root may be an object or a one-element list holding the messages.
  if (Status read = read_record(doc->root(), "InboxResponse", fields, MissingFields::Refuse); !read) {
    return read.failure();
  }
  return reply;
}

}  // namespace tovik
