// The strict JSON layer: one table of texts with what reading them gives.
#include "lib/json.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tovik {
namespace {

// A small record with a nested one, to read records by the layer's rules.
struct Probe {
  // Defaults that show in the summary when a key is absent, since read_probe passes
  // MissingFields::TakeDefaults.
  std::string name = "unset";
  bool on = false;
  std::string inner = "-";  // the nested Probe, summarised
};

// Flattens a Probe into name|on|inner, e.g. reading {"name":"x","on":true} gives x|on|-, so one
// string comparison checks every field.
std::string summary(const Probe& probe) {
  return probe.name + "|" + (probe.on ? "on" : "off") + "|" + probe.inner;
}

// Reads a record through read_record with one reader per field; the order name, on, inner is also
// the position order of the array form, so ["x",true,["n"]] gives x|on|(n|off|-).
Status read_probe(const JsonNode& node, Probe& probe) {
  const std::array<RecordField, 3> fields{{
      {"name", [&](const JsonNode& n) { return read_into(n, probe.name); }},
      {"on", [&](const JsonNode& n) { return read_into(n, probe.on); }},
      {"inner",
       [&](const JsonNode& n) -> Status {
         // The nested record is read into a fresh Probe with its own defaults and kept only as its
         // summary in parentheses, which is how nesting shows in the expected texts.
         Probe nested;
         // A failure inside the nested record, such as a repeated key, is returned unchanged and
         // ends the outer reading too.
         if (Status read = read_probe(n, nested); !read) return read;
         probe.inner = "(" + summary(nested) + ")";
         return {};
       }},
  }};
  // "Probe" is the name used in type errors, as in "expected struct Probe".
  return read_record(node, "Probe", fields, MissingFields::TakeDefaults);
}

// Chooses how a row is judged: the parsed value written compactly, or the text read as a Probe.
enum class Read { Value, Record };

struct Case {
  const char* behaviour;
  std::string text;
  Read read;
  std::string expected;  // the value's compact text, the record's summary, or the failure text
};

// Turns any row into one string: the parse error if parsing fails, else the compact dump for Value
// rows, else the Probe summary or the record error, so the table needs a single expected column.
std::string outcome(const Case& c) {
  Result<JsonDoc> doc = parse_json(c.text);
  if (!doc) return doc.error();
  // dump() shows what was kept, e.g. an integer too large for 64 bits comes back as the float
  // 1.2345678901234568e+29.
  if (c.read == Read::Value) return doc->value().dump();
  Probe probe;
  if (Status read = read_probe(doc->root(), probe); !read) return read.error();
  return summary(probe);
}

// Builds depth openings followed by depth closings, e.g. nested(2, "[", "]") is [[]]. With {"a":
// as opening the innermost object lacks a value, but the depth limit is hit before that point.
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Positions are line and column, e.g. in {"a":1} x the x is the ninth byte, giving column 9.
// Nesting of 128 levels is read and the 129th opening fails; with the 5-byte opening {"a": the
// 129th starts at 128 × 5 + 1 = 641.
const Case kCases[] = {
    // One value, white space around it.
    {"blank tab LF CR around a value", " \t\r\n{\"a\":[1,2.5,null]} \n\r\t", Read::Value, "{\"a\":[1,2.5,null]}"},
    {"empty text", "", Read::Value, "EOF while parsing a value at line 1 column 0"},
    {"only white space", "  \n ", Read::Value, "EOF while parsing a value at line 2 column 1"},
    {"no value at all", "x", Read::Value, "expected value at line 1 column 1"},
    {"text after the value", "{\"a\":1} x", Read::Value, "trailing characters at line 1 column 9"},
    {"a second value", "\"a\" \"b\"", Read::Value, "trailing characters at line 1 column 5"},
    {"letters glued to a literal", "truex", Read::Value, "trailing characters at line 1 column 5"},
    {"a stray closing bracket", "[1]]", Read::Value, "trailing characters at line 1 column 4"},
    {"trailing text on a later line", "{}\n\n  }", Read::Value, "trailing characters at line 3 column 3"},
    {"a NUL byte after the value", std::string("[1]\0x", 5), Read::Value, "trailing characters at line 1 column 4"},
    {"a NUL byte where a value belongs", std::string("[1,\0]", 5), Read::Value, "expected value at line 1 column 4"},
    {"a form feed is no white space", "1\f", Read::Value, "trailing characters at line 1 column 2"},
    {"byte-order mark", "\xEF\xBB\xBF{}", Read::Value, "expected value at line 1 column 1"},
    {"part of a byte-order mark", "\xEF\xBB{}", Read::Value, "expected value at line 1 column 3"},
    // Syntax faults.
    {"missing comma", "[1 2]", Read::Value, "expected `,` or `]` at line 1 column 4"},
    {"missing colon", "{\"a\" 1}", Read::Value, "expected `:` at line 1 column 6"},
    {"missing comma in an object", "{\"a\":1 \"b\":2}", Read::Value, "expected `,` or `}` at line 1 column 10"},
    {"string value followed by a string", "{\"a\":\"b\" \"c\"}", Read::Value,
     "expected `,` or `}` at line 1 column 12"},
    {"whole string where a comma belongs", "[1 \"a\"]", Read::Value, "expected `,` or `]` at line 1 column 6"},
    {"broken literal where a comma belongs", "[1 tru]", Read::Value, "expected `,` or `]` at line 1 column 7"},
    {"trailing comma in an object", "{\"a\":1,}", Read::Value, "key must be a string at line 1 column 8"},
    {"key that is no string", "{1:2}", Read::Value, "key must be a string at line 1 column 2"},
    {"trailing comma", "[1,]", Read::Value, "expected value at line 1 column 4"},
    {"unclosed list", "[1", Read::Value, "EOF while parsing a list at line 1 column 2"},
    {"end after a comma in a list", "[1,", Read::Value, "EOF while parsing a value at line 1 column 3"},
    {"end after a colon", "{\"a\":", Read::Value, "EOF while parsing a value at line 1 column 5"},
    {"end after an opening brace", "{", Read::Value, "EOF while parsing an object at line 1 column 1"},
    {"end after a key", "{\"a\"", Read::Value, "EOF while parsing an object at line 1 column 4"},
    {"unclosed object", "{\"a\":1", Read::Value, "EOF while parsing an object at line 1 column 6"},
    {"unclosed string", "\"abc", Read::Value, "EOF while parsing a string at line 1 column 4"},
    {"unclosed string ending in an escaped quote", "[\"a\\\"", Read::Value,
     "EOF while parsing a string at line 1 column 5"},
    {"comments are no JSON", "/* c */ 1", Read::Value, "expected value at line 1 column 1"},
    {"single quotes", "'a'", Read::Value, "expected value at line 1 column 1"},
    // Hostile inputs.
    {"float overflowing to infinity", "1e400", Read::Value, "number out of range at line 1 column 5"},
    {"huge integer read as a float", "123456789012345678901234567890", Read::Value, "1.2345678901234568e+29"},
    {"lone minus", "-", Read::Value, "invalid number at line 1 column 1"},
    {"no digit after the point", "1.", Read::Value, "invalid number at line 1 column 2"},
    {"no digit in the exponent", "[1e+]", Read::Value, "invalid number at line 1 column 5"},
    {"leading zero", "01", Read::Value, "trailing characters at line 1 column 2"},
    {"a leading zero stands alone", "-012", Read::Value, "trailing characters at line 1 column 3"},
    {"invalid UTF-8 in a string", "\"\xFF\"", Read::Value, "invalid unicode code point at line 1 column 2"},
    {"overlong UTF-8 encoding", "\"\xC0\xAF\"", Read::Value, "invalid unicode code point at line 1 column 2"},
    {"UTF-8 sequence cut by the closing quote", "\"\xE4\xBD\"", Read::Value,
     "invalid unicode code point at line 1 column 4"},
    {"UTF-8 sequence cut by the end", "\"\xE4", Read::Value, "invalid unicode code point at line 1 column 2"},
    {"non-ASCII byte outside a string", "\xC3\xA9", Read::Value, "expected value at line 1 column 1"},
    {"valid UTF-8 kept", "\"\xE4\xBD\xA0\\u597d\"", Read::Value, "\"\xE4\xBD\xA0\xE5\xA5\xBD\""},
    {"lone leading surrogate", "\"\\ud800\"", Read::Value, "lone leading surrogate in hex escape at line 1 column 8"},
    {"leading surrogate before another escape", "\"\\ud800\\n\"", Read::Value,
     "lone leading surrogate in hex escape at line 1 column 9"},
    {"leading surrogate before no trailing one", "\"\\ud800\\u0041\"", Read::Value,
     "lone leading surrogate in hex escape at line 1 column 13"},
    {"lone trailing surrogate", "\"\\udc00\"", Read::Value, "lone trailing surrogate in hex escape at line 1 column 7"},
    {"surrogate pair", "\"\\ud83d\\ude00\"", Read::Value, "\"\xF0\x9F\x98\x80\""},
    {"unknown escape", "\"\\q\"", Read::Value, "invalid escape at line 1 column 3"},
    {"short hex escape", "\"\\u12x\"", Read::Value, "invalid escape at line 1 column 6"},
    {"control character after a backslash", "\"\\\x01\"", Read::Value, "invalid escape at line 1 column 3"},
    {"raw control character", "\"a\x01\"", Read::Value,
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    // The position counts the faulty line feed itself, as the line's end.
    {"raw line feed in a string", "\"a\nb\"", Read::Value,
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    // Nesting.
    {"nesting 128 deep", nested(128, "[", "]"), Read::Value, nested(128, "[", "]")},
    {"nesting 129 deep", nested(129, "[", "]"), Read::Value, "recursion limit exceeded at line 1 column 129"},
    {"objects nesting 129 deep", nested(129, "{\"a\":", "}"), Read::Value,
     "recursion limit exceeded at line 1 column 641"},
    {"200000-deep unclosed lists", std::string(200000, '['), Read::Value,
     "recursion limit exceeded at line 1 column 129"},
    {"200000-deep closed lists", nested(200000, "[", "]"), Read::Value,
     "recursion limit exceeded at line 1 column 129"},
    // Records.
    {"object record", "{\"name\":\"x\",\"on\":true}", Read::Record, "x|on|-"},
    {"missing fields keep the defaults", "{}", Read::Record, "unset|off|-"},
    {"unknown keys skipped whatever they hold", "{\"z\":[{\"deep\":{}}],\"on\":true}", Read::Record, "unset|on|-"},
    {"known key given twice", "{\"name\":\"x\",\"name\":\"y\"}", Read::Record, "duplicate field `name`"},
    {"unknown key given twice is fine", "{\"z\":1,\"z\":2,\"name\":\"x\"}", Read::Record, "x|off|-"},
    {"repeated key inside a nested record", "{\"name\":\"x\",\"inner\":{\"on\":true,\"on\":false}}", Read::Record,
     "duplicate field `on`"},
    {"repeated key of a skipped object stays there", "{\"z\":{\"name\":1,\"name\":2},\"name\":\"x\"}", Read::Record,
     "x|off|-"},
    {"nested record", "{\"inner\":{\"name\":\"n\"}}", Read::Record, "unset|off|(n|off|-)"},
    {"array form by position", "[\"x\",true,[\"n\"]]", Read::Record, "x|on|(n|off|-)"},
    {"array form with a short tail", "[\"x\"]", Read::Record, "x|off|-"},
    {"array form too long", "[\"x\",true,{},4]", Read::Record, "invalid length 4, expected fewer elements in array"},
    {"string where a boolean belongs", "{\"on\":\"true\"}", Read::Record,
     "invalid type: string \"true\", expected a boolean"},
    {"integer where a boolean belongs", "{\"on\":1}", Read::Record, "invalid type: integer `1`, expected a boolean"},
    {"null where a string belongs", "{\"name\":null}", Read::Record, "invalid type: null, expected a string"},
    {"float where a string belongs", "[1.5]", Read::Record, "invalid type: floating point `1.5`, expected a string"},
    {"list where a string belongs", "{\"name\":[]}", Read::Record, "invalid type: sequence, expected a string"},
    {"object where a string belongs", "{\"name\":{}}", Read::Record, "invalid type: map, expected a string"},
    {"scalar instead of a record", "5", Read::Record, "invalid type: integer `5`, expected struct Probe"},
    {"false instead of a record", "false", Read::Record, "invalid type: boolean `false`, expected struct Probe"},
};

// EXPECT_EQ lets every mismatching row be reported with its label instead of stopping at the
// first.
TEST(JsonTest, ReadingFollowsTheStrictRules) {
  for (const Case& c : kCases) EXPECT_EQ(outcome(c), c.expected) << c.behaviour;
}

// The compact writing gives what reading and writing the value gives, for
// every text of the table and for objects whose keys need sorting.
TEST(JsonTest, CompactWritingMatchesTheValueWrittenOut) {
  // Failing texts are kept too, so the compact writer must also fail, with exactly the error the
  // full parser gives.
  std::vector<std::string> texts;
  for (const Case& c : kCases) {
    if (c.read == Read::Value) texts.push_back(c.text);
  }
  // Extra texts reach the harder cases: unsorted keys at several depths, keys repeated with values
  // of another type, empty, escaped and non-ASCII keys, integers at the 64-bit limits, negative
  // zero and trailing zeros in floats.
  for (const char* text : {
           R"({"z":1,"a":{"y":[{"b":2,"a":1},{}],"x":null},"m":"\u0001\n\"\/"})",
           R"({"a":1,"b":2,"a":{"c":3},"b":[4]})",
           R"({"b":1,"a":2,"b":3,"a":4,"b":5})",
           R"([{"é":1,"e":2,"":3,"E":4,"\u0000":5,"\n":6,"ee":7}])",
           R"({"a":[1,-2,18446744073709551615,-9223372036854775808,0.1,1E2,1e-7,-0,-0.0,2.50]})",
           R"([[],{},[{}],{"a":[]},"",true,false,null])",
           R"({"outer":{"k":{"k":{"k":1,"j":2},"j":3},"j":4}})",
       }) {
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    Result<Json> value = parse_json_value(text);
    // A nonempty prefix checks that the writer appends to what the string already holds rather
    // than replacing it.
    std::string written = "prefix ";
    Status compact = append_compact_json(text, written);
    // value->dump() is the reference: the writer must give the same bytes after the prefix, or the
    // same error when parsing fails.
    if (value) {
      ASSERT_TRUE(compact.ok()) << text << ": " << compact.error();
      EXPECT_EQ(written, "prefix " + value->dump()) << text;
    } else {
      ASSERT_FALSE(compact.ok()) << text;
      EXPECT_EQ(compact.error(), value.error()) << text;
    }
  }
}

TEST(JsonTest, RepeatedKeysAreRememberedPerObject) {
  // "a" repeats at the root and "b" inside the object in list l, so repeats are recorded for each
  // object separately.
  Result<JsonDoc> doc = parse_json(R"({"a":1,"a":2,"l":[{"b":1,"b":{"c":0}}]})");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->value().dump(), R"({"a":2,"l":[{"b":{"c":0}}]})");  // the later value wins
  EXPECT_TRUE(doc->root().repeated("a"));
  // A key repeated only in a nested object is not reported for the root.
  EXPECT_FALSE(doc->root().repeated("b"));
  // The nested object is reached by member then element and carries its own repeat.
  EXPECT_TRUE(doc->root().member("l").element(0).repeated("b"));
  EXPECT_FALSE(JsonNode(doc->value()).repeated("a"));  // a view without the document's knowledge
}

TEST(JsonTest, RepeatedKeysWithPointerCharactersStayApart) {
  // The key "a/b" and the path a then b must be told apart: only the object under the key with the
  // slash has a repeated k.
  Result<JsonDoc> doc = parse_json(R"({"a/b":{"k":1,"k":2},"a":{"b":{"k":1}}})");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_TRUE(doc->root().member("a/b").repeated("k"));
  EXPECT_FALSE(doc->root().member("a").member("b").repeated("k"));
}

TEST(JsonTest, ObjectThatReplacesARepeatedOneKnowsOnlyItsOwnRepeats) {
  // The replaced objects are freed while reading; the later ones must not
  // inherit their repeats, however memory is reused.
  std::string text = "{";
  // Fifty objects under "a", each repeating k and j, are each replaced by the next one.
  for (int i = 0; i < 50; ++i) text += R"("a":{"k":1,"k":2,"m":{"j":1,"j":2}},)";
  // The last "a" object, which wins, repeats nothing, so neither it nor its m may report a repeat.
  text += R"("a":{"k":1,"m":{"j":1}}})";
  Result<JsonDoc> doc = parse_json(text);
  ASSERT_TRUE(doc.ok()) << doc.error();
  // The root itself did see "a" 51 times.
  EXPECT_TRUE(doc->root().repeated("a"));
  EXPECT_FALSE(doc->root().member("a").repeated("k"));
  EXPECT_FALSE(doc->root().member("a").member("m").repeated("j"));
}

TEST(JsonTest, OptionalStringTakesNullAsAbsent) {
  // The values are built directly, so each node is a view on a plain Json value rather than on a
  // parsed document.
  const Json values = Json::array({nullptr, "t", 3});
  const JsonNode node(values);
  // null reads as an absent string rather than as a type error.
  EXPECT_EQ(*read_optional_string(node.element(0)), std::nullopt);
  EXPECT_EQ(*read_optional_string(node.element(1)), std::optional<std::string>("t"));
  // A value that is neither null nor a string fails with the same type error text as a required
  // string.
  EXPECT_EQ(read_optional_string(node.element(2)).error(), "invalid type: integer `3`, expected a string");
}

TEST(JsonTest, RecordWriterKeepsDeclaredOrderAndSortsFreeFormValues) {
  RecordWriter writer;
  // field() returns the writer so calls chain; a Json value goes in as free-form content.
  writer.field("z", "\xE4\xBD\xA0\"").field("a", Json::parse(R"({"y":[1,{}],"b":null})")).field("m", 1.0);
  // Fields keep the order they were added (z before a), while keys inside the free-form object are
  // sorted (b before y); 1.0 is written as 1.0, not 1.
  EXPECT_EQ(writer.compact(), "{\"z\":\"\xE4\xBD\xA0\\\"\",\"a\":{\"b\":null,\"y\":[1,{}]},\"m\":1.0}");
  // pretty() indents two spaces per level, puts ": " after keys and one element per line, but
  // writes an empty object as {}.
  EXPECT_EQ(writer.pretty(),
            "{\n"
            "  \"z\": \"\xE4\xBD\xA0\\\"\",\n"
            "  \"a\": {\n"
            "    \"b\": null,\n"
            "    \"y\": [\n"
            "      1,\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"m\": 1.0\n"
            "}");
}

TEST(JsonTest, RecordWriterReplacesInvalidUtf8InsteadOfThrowing) {
  RecordWriter writer;
  // The byte 0xFF cannot begin a UTF-8 sequence; it is replaced by the three bytes of the
  // replacement character instead of raising an error.
  writer.field("s", std::string("a\xFF"));
  EXPECT_EQ(writer.compact(), "{\"s\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tovik
