// Strict JSON reading on nlohmann's SAX parser, and ordered record writing.
//
// The value is built by our own SAX handler rather than nlohmann's DOM
// parser so that nesting is counted while reading (a hostile text stops at
// depth 129, before anything deep is built) and repeated keys are noticed
// before the later value overwrites the earlier one. nlohmann's parser keeps
// its own stack on the heap, so no part of reading recurses per level.
#include "lib/json.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tovik {
namespace {

constexpr std::string_view kBlank = " \t\n\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "<what> at line L column C", where `consumed` bytes of the text were read
// when the fault showed (the faulty byte included).
std::string at_position(std::string_view text, std::size_t consumed, std::string_view what) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Index just past the string that opens at `i`; the string is well formed.
std::size_t skip_string(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size();
}

std::size_t skip_digits(std::string_view t, std::size_t i) {
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  return i;
}

// Index just past the number that starts at `i`, by the JSON grammar.
std::size_t skip_number(std::string_view t, std::size_t i) {
  if (i < t.size() && t[i] == '-') ++i;
  i = skip_digits(t, i);
  if (i < t.size() && t[i] == '.') i = skip_digits(t, i + 1);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    i = skip_digits(t, i);
  }
  return i;
}

// Walks the brackets of a text whose opening part is known to be well formed
// (the parser accepted it). Answers the index just past the first value, or
// just past the first bracket for which `stop(depth)` holds, `depth` being
// the nesting after that bracket.
template <class Stop>
std::size_t walk_brackets(std::string_view t, Stop stop) {
  int depth = 0;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '"') {
      i = skip_string(t, i);
      if (depth == 0) return i;  // the whole value was this string
      continue;
    }
    if (c == '[' || c == '{') {
      if (stop(++depth)) return i + 1;
    } else if (c == ']' || c == '}') {
      if (--depth == 0 || stop(depth)) return i + 1;
    } else if (depth == 0 && kBlank.find(c) == std::string_view::npos) {
      // A scalar at the top: a literal or a number.
      if (c == 't' || c == 'n') return i + 4;
      if (c == 'f') return i + 5;
      return skip_number(t, i);
    }
    ++i;
  }
  return t.size();
}

// Index just past the first value of the text.
std::size_t end_of_first_value(std::string_view t) {
  return walk_brackets(t, [](int) { return false; });
}

// Index just past the bracket that opens nesting level `level`.
std::size_t past_opener_of_level(std::string_view t, int level) {
  return walk_brackets(t, [level](int depth) { return depth == level; });
}

// The name of a syntax fault in the reader's own wording ("expected `:`",
// "EOF while parsing a list"), from nlohmann's message. The lexer's own
// complaint comes before "; last read:"; what the parser expected comes
// after the last "; expected ".
struct Fault {
  std::string text;
  bool at_end = false;  // reported at the end of the text
};

// nlohmann's lexer takes a NUL byte outside a string for the end of the
// input; `ended_at_nul` says that such a byte, not the real end, stopped it.
Fault describe_syntax_error(const nlohmann::detail::exception& error, bool ended_at_nul) {
  if (error.id == 406) return {"number out of range"};
  const std::string_view message = error.what();
  const std::size_t dash = message.find(" - ");
  const std::string_view context = message.substr(0, dash);
  const std::string_view detail = dash == std::string_view::npos ? "" : message.substr(dash + 3);
  const std::string_view lexer = detail.substr(0, detail.find("; last read: '"));
  const std::size_t expected_at = detail.rfind("; expected ");
  const std::string_view expected =
      expected_at == std::string_view::npos ? "" : detail.substr(expected_at + 11);
  const auto has = [](std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
  };

  if (has(detail, "unexpected end of input") && !ended_at_nul) {
    if (has(context, "while parsing array")) return {"EOF while parsing a list", true};
    if (has(context, "while parsing object")) return {"EOF while parsing an object", true};
    return {"EOF while parsing a value", true};
  }
  if (has(lexer, "missing closing quote")) return {"EOF while parsing a string", true};
  if (has(lexer, "control character")) return {"control character (\\u0000-\\u001F) found while parsing a string"};
  if (has(lexer, "ill-formed UTF-8")) return {"invalid unicode code point"};
  if (has(lexer, "must be followed by U+DC00")) return {"lone leading surrogate in hex escape"};
  if (has(lexer, "must follow U+D800")) return {"lone trailing surrogate in hex escape"};
  if (has(lexer, "4 hex digits") || has(lexer, "after backslash")) return {"invalid escape"};
  if (has(lexer, "invalid number")) return {"invalid number"};
  if (expected == "']'") return {"expected `,` or `]`"};
  if (expected == "'}'") return {"expected `,` or `}`"};
  if (expected == "':'") return {"expected `:`"};
  if (expected == "string literal") return {"key must be a string"};
  return {"expected value"};
}

// Forgets the repeated keys of every object inside `value`, which is about
// to be dropped: a later object may be given the same address.
void forget_repeated(const Json& value, RepeatedKeys& repeated) {
  if (value.is_object()) repeated.erase(value.get_ptr<const Json::object_t*>());
  if (!value.is_structured()) return;
  for (const Json& inner : value) forget_repeated(inner, repeated);
}

// Builds the value from nlohmann's SAX events, refusing nesting deeper than
// kJsonMaxDepth and noting repeated keys per object. Its work per event does
// not grow with the depth or the length of keys, so reading costs time and
// memory in proportion to the text.
class StrictBuilder {
 public:
  explicit StrictBuilder(std::string_view text) : text_(text) {}

  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return put(Json(value)) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)) != nullptr; }
  bool string(std::string& value) { return put(Json(std::move(value))) != nullptr; }
  bool binary(Json::binary_t&) { return false; }  // text never yields binary values

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& frame = stack_.back();
    if (frame.value->contains(name)) repeated_[frame.value->get_ptr<const Json::object_t*>()].insert(name);
    frame.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    error_position_ = position;
    errored_ = true;
    syntax_ = describe_syntax_error(error, text_.find('\0') != std::string_view::npos);
    return false;
  }

  // The failure text for a parse that answered false.
  std::string failure() const {
    const std::string_view text = text_;
    if (done_) {
      const std::size_t end = end_of_first_value(text);
      const std::size_t next = text.find_first_not_of(kBlank, end);
      return at_position(text, (next == std::string_view::npos ? text.size() : next) + 1,
                         "trailing characters");
    }
    if (too_deep_) {
      return at_position(text, past_opener_of_level(text, kJsonMaxDepth + 1), "recursion limit exceeded");
    }
    if (!errored_) return at_position(text, text.size(), "EOF while parsing a value");
    return at_position(text, syntax_.at_end ? text.size() : error_position_, syntax_.text);
  }

  Json take_value() { return std::move(root_); }
  RepeatedKeys take_repeated() { return std::move(repeated_); }

 private:
  struct Frame {
    Json* value;
    std::string key;  // the member being read, in an object
  };

  // Stores a value where the parser is; answers where it went.
  Json* put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      done_ = !root_.is_structured();
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(value));
      return &frame.value->back();
    }
    // A repeated key: the later value replaces the earlier one.
    Json& slot = (*frame.value)[frame.key];
    if (!repeated_.empty()) forget_repeated(slot, repeated_);
    slot = std::move(value);
    return &slot;
  }

  bool open(Json container) {
    if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
      too_deep_ = true;
      return false;
    }
    Json* slot = put(std::move(container));
    stack_.push_back(Frame{slot, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    done_ = stack_.empty();
    return true;
  }

  std::string_view text_;
  Json root_;
  RepeatedKeys repeated_;
  std::vector<Frame> stack_;
  bool done_ = false;      // the first value is complete
  bool too_deep_ = false;
  bool errored_ = false;
  std::size_t error_position_ = 0;
  Fault syntax_;
};

std::string float_text(double value) { return Json(value).dump(); }

}  // namespace

JsonNode::JsonNode(const Json& value) : value_(&value) {}

JsonNode::JsonNode(const Json& value, std::shared_ptr<const RepeatedKeys> repeated)
    : value_(&value), repeated_(std::move(repeated)) {}

bool JsonNode::repeated(std::string_view key) const {
  if (!repeated_ || !value_->is_object()) return false;
  const auto keys = repeated_->find(value_->get_ptr<const Json::object_t*>());
  return keys != repeated_->end() && keys->second.contains(std::string(key));
}

JsonNode JsonNode::member(const std::string& key) const {
  return JsonNode(value_->at(key), repeated_);
}

JsonNode JsonNode::element(std::size_t index) const {
  return JsonNode(value_->at(index), repeated_);
}

JsonDoc::JsonDoc(Json value, RepeatedKeys repeated)
    : value_(std::make_shared<const Json>(std::move(value))),
      repeated_(std::make_shared<const RepeatedKeys>(std::move(repeated))) {}

JsonNode JsonDoc::root() const { return JsonNode(*value_, repeated_); }

Result<JsonDoc> parse_json(std::string_view text) {
  // nlohmann skips a leading byte-order mark; a strict reader does not.
  if (text.starts_with(kByteOrderMark)) return fail(at_position(text, 1, "expected value"));
  StrictBuilder builder(text);
  // On this route nlohmann reports every fault through the handler and
  // throws nothing.
  const bool accepted =
      Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  if (!accepted) return fail(builder.failure());
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // The parser stopped at a NUL byte after the value: not the end.
    return fail(at_position(text, nul + 1, "trailing characters"));
  }
  return JsonDoc(builder.take_value(), builder.take_repeated());
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::null:
      return "null";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const JsonNode& node) {
  if (!node.value().is_string()) return fail(invalid_type(node.value(), "a string"));
  return node.value().get<std::string>();
}

Result<bool> read_bool(const JsonNode& node) {
  if (!node.value().is_boolean()) return fail(invalid_type(node.value(), "a boolean"));
  return node.value().get<bool>();
}

Result<std::optional<std::string>> read_optional_string(const JsonNode& node) {
  if (node.value().is_null()) return std::optional<std::string>();
  Result<std::string> text = read_string(node);
  if (!text) return text.failure();
  return std::optional<std::string>(std::move(text).value());
}

Status read_into(const JsonNode& node, std::string& target) {
  Result<std::string> text = read_string(node);
  if (!text) return text.failure();
  target = std::move(text).value();
  return {};
}

Status read_into(const JsonNode& node, bool& target) {
  Result<bool> flag = read_bool(node);
  if (!flag) return flag.failure();
  target = *flag;
  return {};
}

Status read_record(const JsonNode& node, std::string_view name, std::span<const RecordField> fields,
                   MissingFields missing) {
  const Json& value = node.value();
  const std::string record = "struct " + std::string(name);
  if (value.is_object()) {
    for (const RecordField& field : fields) {
      if (node.repeated(field.key)) return fail("duplicate field `" + std::string(field.key) + "`");
    }
    for (const RecordField& field : fields) {
      const std::string key(field.key);
      if (!value.contains(key)) {
        if (missing == MissingFields::Refuse) return fail("missing field `" + key + "`");
        continue;
      }
      if (Status read = field.read(node.member(key)); !read) return read;
    }
    return {};
  }
  if (value.is_array()) {
    const std::size_t given = value.size();
    for (std::size_t i = 0; i < fields.size() && i < given; ++i) {
      if (Status read = fields[i].read(node.element(i)); !read) return read;
    }
    if (given > fields.size()) {
      return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    }
    if (given < fields.size() && missing == MissingFields::Refuse) {
      return fail("invalid length " + std::to_string(given) + ", expected " + record + " with " +
                  std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements"));
    }
    return {};
  }
  return fail(invalid_type(value, record));
}

RecordWriter& RecordWriter::field(std::string_view key, Json value) {
  fields_.emplace_back(std::string(key), std::move(value));
  return *this;
}

namespace {

// The record as an insertion-ordered object; nested values keep nlohmann's
// sorted order. Invalid UTF-8 in a string is written as U+FFFD rather than
// throwing.
std::string dump_record(const std::vector<std::pair<std::string, Json>>& fields, int indent) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  for (const auto& [key, value] : fields) record[key] = value;
  return record.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string RecordWriter::compact() const { return dump_record(fields_, -1); }

std::string RecordWriter::pretty() const { return dump_record(fields_, 2); }

}  // namespace tovik
