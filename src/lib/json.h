// Strict JSON reading and ordered record writing.
//
// Values are nlohmann::json, whose objects are maps sorted by key: that is
// the program's order for free-form values. Reading is stricter than the
// library's default: exactly one value with only blank, tab, LF or CR around
// it, no byte-order mark, nesting at most 128 deep, and object keys given
// twice are remembered so that a record can refuse a known key seen twice.
// Failure texts follow one style ("invalid type: string \"x\", expected a
// boolean", "duplicate field `id`", "trailing characters at line 1 column 9").
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tovik {

using Json = nlohmann::json;

inline constexpr int kJsonMaxDepth = 128;

// Keys given more than once, per object of one parsed document, the object
// known by the address of its member map (which stays put while the
// document lives, also when the value holding it moves).
using RepeatedKeys = std::map<const Json::object_t*, std::set<std::string>>;

// A read-only view of one value inside a parsed document, which knows the
// keys that were repeated in that value when it is an object. A view of a
// value built in code knows of no repeated keys.
class JsonNode {
 public:
  explicit JsonNode(const Json& value);
  JsonNode(const Json& value, std::shared_ptr<const RepeatedKeys> repeated);

  const Json& value() const { return *value_; }
  bool repeated(std::string_view key) const;
  // The member or element; the caller checks that it exists.
  JsonNode member(const std::string& key) const;
  JsonNode element(std::size_t index) const;

 private:
  const Json* value_;
  std::shared_ptr<const RepeatedKeys> repeated_;
};

// A parsed text: the value (a later repeated key overwrites an earlier one)
// and the repeated keys.
class JsonDoc {
 public:
  JsonDoc(Json value, RepeatedKeys repeated);
  const Json& value() const { return *value_; }
  JsonNode root() const;

 private:
  std::shared_ptr<const Json> value_;
  std::shared_ptr<const RepeatedKeys> repeated_;
};

// Reads exactly one JSON value from the text by the strict rules above.
Result<JsonDoc> parse_json(std::string_view text);
// The same, for a caller that needs no record reading: the value alone, to
// be moved on rather than copied out of a shared document.
Result<Json> parse_json_value(std::string_view text);
// Appends to `out` what parse_json_value(text)'s value is written as by
// dump() (compact, object keys in byte order, a repeated key's later value),
// without building that value: it costs about the length of what it
// writes. On failure, with parse_json_value's text, `out` holds a part.
Status append_compact_json(std::string_view text, std::string& out);

// How failure texts name a value: `string "x"`, `boolean `true``,
// `integer `5``, `floating point `1.5``, `null`, `sequence`, `map`.
std::string describe_json(const Json& value);
// "invalid type: <describe_json(value)>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

Result<std::string> read_string(const JsonNode& node);                  // expected "a string"
Result<bool> read_bool(const JsonNode& node);                           // expected "a boolean"
Result<std::optional<std::string>> read_optional_string(const JsonNode& node);  // null or string
// The same readers storing into a record's field, for RecordField::read.
Status read_into(const JsonNode& node, std::string& target);
Status read_into(const JsonNode& node, bool& target);

// One field of a record in declared order. `read` stores the field's value
// or fails with the reader's text.
struct RecordField {
  std::string_view key;
  std::function<Status(const JsonNode&)> read;
};

// How a record treats fields that are missing (from an object, or from the
// tail of the array form).
enum class MissingFields { TakeDefaults, Refuse };

// Reads a record strictly: an object (known keys at most once,
// unknown keys skipped, missing ones by `missing`) or an array read by
// position (more elements than fields is refused); any other value is
// refused naming the record "struct <name>". Fields that are not read keep
// whatever the caller put there (its defaults).
Status read_record(const JsonNode& node, std::string_view name, std::span<const RecordField> fields,
                   MissingFields missing);

// Writes a record with its fields in declared order. Values are written as
// nlohmann writes them (free-form objects with sorted keys).
class RecordWriter {
 public:
  RecordWriter& field(std::string_view key, Json value);
  std::string compact() const;  // no white space at all
  std::string pretty() const;   // two-space indent, no final line feed

 private:
  std::vector<std::pair<std::string, Json>> fields_;
};

}  // namespace tovik
