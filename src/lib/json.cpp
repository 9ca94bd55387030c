// Strict JSON reading on nlohmann's SAX parser, and ordered record writing.
//
// The value is built by our own SAX handler rather than nlohmann's DOM
// parser so that nesting is counted while reading (a hostile text stops at
// depth 129, before anything deep is built) and repeated keys are noticed
// before the later value overwrites the earlier one. nlohmann's parser keeps
// its own stack on the heap, so no part of reading recurses per level.
//
// nlohmann gives every syntax fault the same id, so a failure is named from
// what the reader itself knows: the containers open and whether a key waits
// for its value (kept by the handler), and the text where the parser stopped
// (inside a string or an escape, the byte before the token, the end).
#include "lib/json.h"

#include <algorithm>
#include <optional>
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

// Index just past the string that opens at `i`; one past the end of the
// text when the string is not closed, as the parser counts reading the end.
std::size_t skip_string(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size() + 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view t, std::size_t i) {
  while (i < t.size() && is_digit(t[i])) ++i;
  return i;
}

// The number that starts at `i`, by the JSON grammar: where it ends, and
// whether it is whole. A broken one ends at the byte where a digit was due.
struct NumberScan {
  std::size_t end;
  bool whole;
};

NumberScan scan_number(std::string_view t, std::size_t i) {
  const auto digit_at = [t](std::size_t at) { return at < t.size() && is_digit(t[at]); };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit_at(i)) return {i, false};
  // A leading zero stands alone: "01" is the number 0 and then 1.
  i = t[i] == '0' ? i + 1 : skip_digits(t, i);
  if (i < t.size() && t[i] == '.') {
    if (!digit_at(++i)) return {i, false};
    i = skip_digits(t, i);
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit_at(i)) return {i, false};
    i = skip_digits(t, i);
  }
  return {i, true};
}

// A token as the parser reads it: `end` is one past the last byte read for
// it, the byte that broke a broken token included (the text's size plus one
// where that was the end of the text).
struct Token {
  std::size_t start;
  std::size_t end;
};

Token token_at(std::string_view t, std::size_t i) {
  i = std::min(t.find_first_not_of(kBlank, i), t.size());
  if (i == t.size()) return {i, i + 1};
  switch (t[i]) {
    case '"':
      return {i, skip_string(t, i)};
    case 't':
    case 'n':
      return {i, i + 4};
    case 'f':
      return {i, i + 5};
    case '\xEF':
      // A byte-order mark is checked as one piece before anything else.
      if (i == 0) return {i, kByteOrderMark.size()};
      return {i, i + 1};
    default:
      break;
  }
  if (t[i] == '-' || is_digit(t[i])) {
    const NumberScan number = scan_number(t, i);
    return {i, number.whole ? number.end : number.end + 1};
  }
  return {i, i + 1};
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
      return token_at(t, i).end;  // a scalar at the top: a literal or a number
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

// The token at which the parser stopped, `consumed` bytes into the text, and
// the last byte of the token before it, if any. The tokens before the faulty
// one were all accepted, so reading them by the grammar finds it.
struct FaultyToken {
  Token token;
  std::optional<char> before;
};

FaultyToken faulty_token(std::string_view t, std::size_t consumed) {
  FaultyToken found{token_at(t, 0), std::nullopt};
  while (found.token.end < consumed) {
    found.before = t[found.token.end - 1];
    found.token = token_at(t, found.token.end);
  }
  return found;
}

// What the parser looked for when it met a token it could not take.
enum class Wanted { Value, Key, Colon, ListNext, ObjectNext };

std::string_view wanted_text(Wanted wanted) {
  switch (wanted) {
    case Wanted::Value: return "expected value";
    case Wanted::Key: return "key must be a string";
    case Wanted::Colon: return "expected `:`";
    case Wanted::ListNext: return "expected `,` or `]`";
    case Wanted::ObjectNext: return "expected `,` or `}`";
  }
  return "expected value";
}

std::string_view end_of_text_while(Wanted wanted) {
  switch (wanted) {
    case Wanted::Value: return "EOF while parsing a value";
    case Wanted::ListNext: return "EOF while parsing a list";
    default: return "EOF while parsing an object";
  }
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_leading_surrogate(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_trailing_surrogate(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

// The fault inside the string opening at `start`, where the parser stopped
// at byte `last` (the text's size for its end); nothing when the string is
// whole up to there. The bytes before `last` were accepted, so only the state
// they leave matters: inside an escape, inside a UTF-8 sequence, or plain.
std::optional<std::string_view> string_fault(std::string_view t, std::size_t start, std::size_t last) {
  enum class In { Text, Escape, Hex, AfterLeading, AfterLeadingSlash };
  In in = In::Text;
  int continuation_bytes = 0;  // owed by the UTF-8 sequence being read
  int hex_digits = 0;
  unsigned code = 0;
  bool pair_tail = false;  // the hex escape is the second half of a pair
  for (std::size_t i = start + 1; i < last; ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    switch (in) {
      case In::Text:
        if (continuation_bytes > 0) {
          --continuation_bytes;
        } else if (c == '\\') {
          in = In::Escape;
        } else if (c >= 0xC0) {
          continuation_bytes = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        }
        break;
      case In::Escape:
        in = c == 'u' ? In::Hex : In::Text;
        hex_digits = 0;
        code = 0;
        break;
      case In::Hex:
        code = code * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c)));
        if (++hex_digits == 4) {
          in = !pair_tail && is_leading_surrogate(code) ? In::AfterLeading : In::Text;
          pair_tail = false;
        }
        break;
      case In::AfterLeading:
        in = In::AfterLeadingSlash;  // the accepted byte was the backslash
        break;
      case In::AfterLeadingSlash:
        in = In::Hex;  // the accepted byte was the `u`
        hex_digits = 0;
        code = 0;
        pair_tail = true;
        break;
    }
  }
  const bool at_end = last >= t.size();
  switch (in) {
    case In::Escape:
      return "invalid escape";
    case In::Hex: {
      // A fourth digit completes a code the parser may refuse.
      const int digit = at_end ? -1 : hex_value(t[last]);
      if (digit < 0 || hex_digits < 3) return "invalid escape";
      code = code * 16 + static_cast<unsigned>(digit);
      if (pair_tail != is_trailing_surrogate(code)) {
        return pair_tail ? "lone leading surrogate in hex escape" : "lone trailing surrogate in hex escape";
      }
      return std::nullopt;
    }
    case In::AfterLeading:
    case In::AfterLeadingSlash:
      return "lone leading surrogate in hex escape";
    case In::Text:
      break;
  }
  if (continuation_bytes > 0) return "invalid unicode code point";
  if (at_end) return "EOF while parsing a string";
  const auto c = static_cast<unsigned char>(t[last]);
  if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (c >= 0x80) return "invalid unicode code point";
  return std::nullopt;
}

// Forgets the repeated keys of every object inside `value`, which is about
// to be dropped: a later object may be given the same address.
void forget_repeated(const Json& value, RepeatedKeys& repeated) {
  if (value.is_object()) repeated.erase(value.get_ptr<const Json::object_t*>());
  if (!value.is_structured()) return;
  for (const Json& inner : value) forget_repeated(inner, repeated);
}

std::string float_text(double value) { return Json(value).dump(); }

// Where a strict reading is, shared by the handlers of nlohmann's SAX events
// that build the value and that write it out: the containers open (refusing
// nesting deeper than kJsonMaxDepth), whether the first value is complete,
// whether a key waits for its value, and the fault; and the failure text.
class StrictReading {
 public:
  explicit StrictReading(std::string_view text) : text_(text) {}

  bool binary(Json::binary_t&) { return false; }  // text never yields binary values

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // The parser counts reading the end of the text as one more byte; it
    // never reads further, and the fault walk relies on that bound.
    error_position_ = std::min(position, text_.size() + 1);
    error_id_ = error.id;
    errored_ = true;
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
    if (error_id_ == kNumberOutOfRange) return at_position(text, error_position_, "number out of range");
    return syntax_failure();
  }

 protected:
  // A scalar value was read.
  void scalar() {
    after_key_ = false;
    done_ = lists_.empty();
  }
  // A list or an object opens; false past the nesting limit.
  bool opening(bool list) {
    if (lists_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
      too_deep_ = true;
      return false;
    }
    after_key_ = false;
    lists_.push_back(list);
    return true;
  }
  void closing() {
    lists_.pop_back();
    done_ = lists_.empty();
  }
  void keyed() { after_key_ = true; }
  bool in_list() const { return !lists_.empty() && lists_.back(); }

 private:
  // nlohmann's id for a number that does not fit a double; every syntax
  // fault has one id, so those are told apart by the text itself.
  static constexpr int kNumberOutOfRange = 406;

  // Names a syntax fault by the token the parser stopped at and by what it
  // was looking for, known from the containers open and from the byte before
  // that token.
  std::string syntax_failure() const {
    const std::string_view text = text_;
    const FaultyToken faulty = faulty_token(text, error_position_);
    const std::size_t start = faulty.token.start;
    if (start == text.size()) return at_position(text, text.size(), end_of_text_while(wanted(faulty.before)));
    if (text[start] == '"') {
      if (const auto fault = string_fault(text, start, error_position_ - 1)) {
        return at_position(text, error_position_, *fault);
      }
    } else if ((text[start] == '-' || is_digit(text[start])) && !scan_number(text, start).whole) {
      return at_position(text, error_position_, "invalid number");
    }
    // A misplaced token, an unknown byte, or a NUL byte (which the parser
    // takes for the end of the text).
    return at_position(text, error_position_, wanted_text(wanted(faulty.before)));
  }

  Wanted wanted(std::optional<char> before) const {
    if (!before || *before == '[' || *before == ':') return Wanted::Value;
    if (*before == '{') return Wanted::Key;
    if (*before == ',') return in_list() ? Wanted::Value : Wanted::Key;
    // A value or a key ended just before.
    if (after_key_) return Wanted::Colon;
    return in_list() ? Wanted::ListNext : Wanted::ObjectNext;
  }

  std::string_view text_;
  std::vector<bool> lists_;  // per open container: whether it is a list
  bool done_ = false;        // the first value is complete
  bool too_deep_ = false;
  bool after_key_ = false;   // a key was read and its value not yet begun
  bool errored_ = false;
  int error_id_ = 0;
  std::size_t error_position_ = 0;
};

// Builds the value, noting repeated keys per object. Its work per event does
// not grow with the depth or the length of keys, so reading costs time and
// memory in proportion to the text.
class StrictBuilder : public StrictReading {
 public:
  using StrictReading::StrictReading;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object(), false); }
  bool start_array(std::size_t) { return open(Json::array(), true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    keyed();
    Frame& frame = stack_.back();
    if (frame.value->contains(name)) repeated_[frame.value->get_ptr<const Json::object_t*>()].insert(name);
    frame.key = std::move(name);
    return true;
  }

  Json take_value() { return std::move(root_); }
  RepeatedKeys take_repeated() { return std::move(repeated_); }

 private:
  struct Frame {
    Json* value;
    std::string key;  // the member being read, in an object
  };

  bool put(Json value) {
    scalar();
    place(std::move(value));
    return true;
  }

  // Stores a value where the parser is; answers where it went.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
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

  bool open(Json container, bool list) {
    if (!opening(list)) return false;
    stack_.push_back(Frame{place(std::move(container)), {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    closing();
    return true;
  }

  Json root_;
  RepeatedKeys repeated_;
  std::vector<Frame> stack_;
};

// Writes the value out as the JSON writer writes the value StrictBuilder
// builds (compact, object keys in byte order, a repeated key's later value)
// without building it: a list's elements go straight to the output, an
// object's members are written in the order read and put in key order when
// the object closes. So the writing costs about the output, where the built
// value of a text of many small values costs tens of times the text.
class CompactWriter : public StrictReading {
 public:
  CompactWriter(std::string_view text, std::string& out) : StrictReading(text), out_(out) {}

  bool null() { return put("null"); }
  bool boolean(bool value) { return put(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) { return put(std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(std::to_string(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(float_text(value)); }
  bool string(std::string& value) { return put(Json(std::move(value)).dump()); }

  bool start_object(std::size_t) {
    element();
    if (!opening(false)) return false;
    frames_.push_back(Frame{out_.size(), keys_.size(), {}, true});
    return true;
  }
  bool start_array(std::size_t) {
    element();
    if (!opening(true)) return false;
    out_ += '[';
    frames_.push_back(Frame{out_.size(), keys_.size(), {}, true});
    return true;
  }
  bool end_array() {
    out_ += ']';
    frames_.pop_back();
    closing();
    return true;
  }
  bool end_object() {
    sort_members(frames_.back());
    frames_.pop_back();
    closing();
    return true;
  }

  bool key(std::string& name) {
    keyed();
    frames_.back().members.push_back(Member{keys_.size(), name.size(), out_.size(), 0});
    keys_ += name;
    return true;
  }

 private:
  // An object's member: its key in keys_, its value's text in out_.
  struct Member {
    std::size_t key_at;
    std::size_t key_size;
    std::size_t begin;
    std::size_t end;
  };
  struct Frame {
    std::size_t start;      // where its text begins in out_
    std::size_t keys_start;  // where its keys begin in keys_
    std::vector<Member> members;
    bool first;
  };

  // A value is about to be written: after a comma, in a list.
  void element() {
    if (frames_.empty() || !in_list()) return;
    if (!frames_.back().first) out_ += ',';
    frames_.back().first = false;
  }

  bool put(std::string_view text) {
    element();
    scalar();
    out_ += text;
    return true;
  }

  std::string_view key_of(const Member& member) const { return {keys_.data() + member.key_at, member.key_size}; }

  // Replaces the members' values, written in the order read, with the
  // object's text: keys in byte order, of a repeated key its last value.
  void sort_members(Frame& frame) {
    std::vector<Member>& members = frame.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
      members[i].end = i + 1 < members.size() ? members[i + 1].begin : out_.size();
    }
    std::sort(members.begin(), members.end(), [this](const Member& a, const Member& b) {
      const int order = key_of(a).compare(key_of(b));
      return order != 0 ? order < 0 : a.begin < b.begin;
    });
    std::string object = "{";
    object.reserve(out_.size() - frame.start + keys_.size() - frame.keys_start + 4 * members.size() + 2);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && key_of(members[i + 1]) == key_of(members[i])) continue;
      if (object.size() > 1) object += ',';
      object += Json(std::string(key_of(members[i]))).dump();
      object += ':';
      object.append(out_, members[i].begin, members[i].end - members[i].begin);
    }
    object += '}';
    out_.resize(frame.start);
    out_ += object;
    keys_.resize(frame.keys_start);
  }

  std::string& out_;
  std::string keys_;  // the keys of the objects open
  std::vector<Frame> frames_;
};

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

namespace {

template <class Handler>
Status read_strictly(std::string_view text, Handler& handler) {
  // nlohmann skips a leading byte-order mark; a strict reader does not.
  if (text.starts_with(kByteOrderMark)) return fail(at_position(text, 1, "expected value"));
  // On this route nlohmann reports every fault through the handler and
  // throws nothing.
  const bool accepted =
      Json::sax_parse(text.begin(), text.end(), &handler, Json::input_format_t::json, true, false);
  if (!accepted) return fail(handler.failure());
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // The parser stopped at a NUL byte after the value: not the end.
    return fail(at_position(text, nul + 1, "trailing characters"));
  }
  return {};
}

}  // namespace

Result<JsonDoc> parse_json(std::string_view text) {
  StrictBuilder builder(text);
  if (Status read = read_strictly(text, builder); !read) return read.failure();
  return JsonDoc(builder.take_value(), builder.take_repeated());
}

Result<Json> parse_json_value(std::string_view text) {
  StrictBuilder builder(text);
  if (Status read = read_strictly(text, builder); !read) return read.failure();
  return builder.take_value();
}

Status append_compact_json(std::string_view text, std::string& out) {
  CompactWriter writer(text, out);
  return read_strictly(text, writer);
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
