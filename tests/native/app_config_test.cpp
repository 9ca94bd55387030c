// AppConfig: its reading rules and its two written forms.
#include "lib/app_config.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

// Builds an AppConfig from its fields in order; deletion_unconfirmed keeps its initial value.
AppConfig config(std::string server_url, std::string token, bool paused, std::string quiet_start,
                 std::string quiet_end) {
  return AppConfig{std::move(server_url), std::move(token), paused, std::move(quiet_start), std::move(quiet_end)};
}

// The same record with default quiet hours and the unconfirmed-deletion mark set.
AppConfig unconfirmed(std::string server_url, std::string token) {
  AppConfig marked = config(std::move(server_url), std::move(token), false, "23:00", "08:00");
  marked.deletion_unconfirmed = true;
  return marked;
}

TEST(AppConfigTest, DefaultsUseTheBuiltInOrigin) {
  // The defaults are the build's TOVIK_BACKEND_ORIGIN, an empty token, not paused, and quiet hours
  // 23:00 to 08:00.
  EXPECT_EQ(AppConfig::defaults(), config(TOVIK_BACKEND_ORIGIN, "", false, "23:00", "08:00"));
}

struct ReadCase {
  const char* behaviour;
  std::string text;
  std::optional<AppConfig> expected;  // absent: refused with `error`
  // Compared exactly with the refusal text; left empty when a record is expected.
  std::string error;
};

// Missing keys take defaults field by field: {"quietEnd":"06:00"} keeps the default origin, empty
// token, unpaused and 23:00, and changes only the end. Arrays fill fields by position, so three
// elements give URL, token and paused. Up to six elements appear to be accepted, and seven are
// refused. A duplicate key is refused even when both values are equal.
TEST(AppConfigTest, ReadingFollowsTheRecordRules) {
  const AppConfig d = AppConfig::defaults();
  const ReadCase cases[] = {
      {"full object",
       R"({"serverUrl":"https://b.example","token":"t","paused":true,"quietStart":"22:00","quietEnd":"07:00"})",
       config("https://b.example", "t", true, "22:00", "07:00"), ""},
      {"empty object is the default record", "{}", d, ""},
      {"without paused", R"({"token":"t"})", config(d.server_url, "t", false, "23:00", "08:00"), ""},
      {"without quietStart", R"({"quietEnd":"06:00"})", config(d.server_url, "", false, "23:00", "06:00"), ""},
      {"unknown key skipped", R"({"theme":{"dark":[1,null]},"paused":true})",
       config(d.server_url, "", true, "23:00", "08:00"), ""},
      {"texts are not checked for content", R"({"serverUrl":"no address","quietStart":"99:99"})",
       config("no address", "", false, "99:99", "08:00"), ""},
      {"white space around the value", " \r\n\t{}\n ", d, ""},
      {"array of three", R"(["https://b.example","t",true])", config("https://b.example", "t", true, "23:00", "08:00"),
       ""},
      {"array of five", R"(["s","t",false,"01:00","02:00"])", config("s", "t", false, "01:00", "02:00"), ""},
      {"empty array is the default record", "[]", d, ""},
      {"array of seven", R"(["s","t",false,"01:00","02:00",false,"x"])", std::nullopt,
       "invalid length 7, expected fewer elements in array"},
      {"unconfirmed deletion", R"({"token":"t","deletionUnconfirmed":true})", unconfirmed(d.server_url, "t"), ""},
      {"unconfirmed deletion a string", R"({"deletionUnconfirmed":"x"})", std::nullopt,
       "invalid type: string \"x\", expected a boolean"},
      {"array element of the wrong type", R"(["s",5])", std::nullopt, "invalid type: integer `5`, expected a string"},
      {"paused given twice", R"({"paused":true,"paused":false})", std::nullopt, "duplicate field `paused`"},
      {"token given twice with one value", R"({"token":"a","token":"a"})", std::nullopt, "duplicate field `token`"},
      {"paused null", R"({"paused":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {"paused the string true", R"({"paused":"true"})", std::nullopt,
       "invalid type: string \"true\", expected a boolean"},
      {"paused a number", R"({"paused":0})", std::nullopt, "invalid type: integer `0`, expected a boolean"},
      {"serverUrl a list", R"({"serverUrl":["x"]})", std::nullopt, "invalid type: sequence, expected a string"},
      {"quietEnd an object", R"({"quietEnd":{}})", std::nullopt, "invalid type: map, expected a string"},
      {"token null", R"({"token":null})", std::nullopt, "invalid type: null, expected a string"},
      {"text after the closing brace", "{} x", std::nullopt, "trailing characters at line 1 column 4"},
      {"a second object", "{}{}", std::nullopt, "trailing characters at line 1 column 3"},
      {"a number", "5", std::nullopt, "invalid type: integer `5`, expected struct AppConfig"},
      {"a string", "\"x\"", std::nullopt, "invalid type: string \"x\", expected struct AppConfig"},
      {"a boolean", "true", std::nullopt, "invalid type: boolean `true`, expected struct AppConfig"},
      {"null", "null", std::nullopt, "invalid type: null, expected struct AppConfig"},
      {"empty text", "", std::nullopt, "EOF while parsing a value at line 1 column 0"},
  };
  for (const ReadCase& c : cases) {
    Result<AppConfig> read = AppConfig::deserialize(c.text);
    if (c.expected) {
      // ASSERT stops at the first wrong case, and `behaviour` names it in the message.
      ASSERT_TRUE(read.ok()) << c.behaviour << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.behaviour;
    } else {
      ASSERT_FALSE(read.ok()) << c.behaviour;
      EXPECT_EQ(read.error(), c.error) << c.behaviour;
    }
  }
}

TEST(AppConfigTest, ReadsAnAlreadyParsedValue) {
  // A Json value already parsed goes through the JsonNode overload with the same rules: missing
  // keys default, so quietEnd stays 08:00.
  const Json value = {{"paused", true}, {"quietStart", "21:30"}};
  Result<AppConfig> read = AppConfig::deserialize(JsonNode(value));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, config(TOVIK_BACKEND_ORIGIN, "", true, "21:30", "08:00"));
  // A non-object is refused with the same message the text path gives.
  EXPECT_EQ(AppConfig::deserialize(JsonNode(Json(3))).error(), "invalid type: integer `3`, expected struct AppConfig");
}

TEST(AppConfigTest, BodyIsCompactWithTheToken) {
  // The compact body keeps the token and escapes its quote; keys come in field order with no
  // spaces.
  const AppConfig c = config("https://b.example", "secret\"", true, "22:00", "07:00");
  EXPECT_EQ(c.body(),
            R"({"serverUrl":"https://b.example","token":"secret\"","paused":true,"quietStart":"22:00","quietEnd":"07:00"})");
}

TEST(AppConfigTest, FileTextIsPrettyAndNeverHoldsTheToken) {
  // The URL's UTF-8 bytes are written as they are, not escaped. The token key stays with an empty
  // value, indents are two spaces, and there is no trailing newline.
  const AppConfig c = config("https://b.example/\xE4\xBD\xA0", "secret", false, "23:00", "08:00");
  EXPECT_EQ(c.file_text(),
            "{\n"
            "  \"serverUrl\": \"https://b.example/\xE4\xBD\xA0\",\n"
            "  \"token\": \"\",\n"
            "  \"paused\": false,\n"
            "  \"quietStart\": \"23:00\",\n"
            "  \"quietEnd\": \"08:00\"\n"
            "}");
}

// The mark of an unconfirmed deletion is written only while it is set, in
// both forms, so that the token stays out of the file as ever.
TEST(AppConfigTest, UnconfirmedDeletionIsWrittenOnlyWhileSet) {
  const AppConfig marked = unconfirmed("https://b.example", "secret");
  EXPECT_EQ(marked.body(),
            R"({"serverUrl":"https://b.example","token":"secret","paused":false,"quietStart":"23:00",)"
            R"("quietEnd":"08:00","deletionUnconfirmed":true})");
  // Reading the file form back keeps the mark but gives an empty token.
  EXPECT_EQ(*AppConfig::deserialize(marked.file_text()), unconfirmed("https://b.example", ""));
  EXPECT_EQ(marked.file_text().find("secret"), std::string::npos);
  // An unmarked record's body has no deletion key at all.
  EXPECT_EQ(config("https://b.example", "t", false, "23:00", "08:00").body().find("deletion"), std::string::npos);
}

TEST(AppConfigTest, WrittenFormsReadBackToTheRecord) {
  const AppConfig c = config("https://b.example", "t", true, "01:02", "03:04");
  // The body reads back to the identical record.
  EXPECT_EQ(*AppConfig::deserialize(c.body()), c);
  AppConfig without_token = c;
  without_token.token = "";
  // The file form reads back to the record minus its token.
  EXPECT_EQ(*AppConfig::deserialize(c.file_text()), without_token);
}

}  // namespace
}  // namespace tovik
