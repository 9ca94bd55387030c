// The update manifest's strict reading and the signed fields of a trusted
// comment.
#include "lib/update_feed.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// pub_date is accepted without being checked, and non-ASCII notes come back unchanged.
TEST(UpdateFeedTest, ReadsVersionNotesAndPlatforms) {
  auto manifest = parse_manifest(R"({"version":"0.6.3-beta.1","notes":"修复","pub_date":"2026-12-01",
      "platforms":{"linux-x86_64":{"url":"https://u.example/a.tar.gz","signature":"sig"},
                   "darwin-aarch64":{"url":"https://u.example/b.tar.gz","signature":"s2"}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version, "0.6.3-beta.1");
  EXPECT_EQ(manifest->notes, "修复");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://u.example/a.tar.gz");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "sig");
  // A platform without a size reads as no size rather than 0.
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").size, std::nullopt);

  // The largest u64 value is read without loss.
  auto sized = parse_manifest(R"({"version":"1.0.0","platforms":{"linux-x86_64":
      {"url":"https://u.example/a.tar.gz","signature":"sig","size":18446744073709551615}}})");
  ASSERT_TRUE(sized.ok()) << sized.error();
  EXPECT_EQ(sized->platforms.at("linux-x86_64").size, 18446744073709551615u);
  // A platform given as an array is read in the order url, signature, size, like the object form.
  auto as_array = parse_manifest(R"({"version":"1.0.0","platforms":{"p":["https://u.example/a","sig",5]}})");
  ASSERT_TRUE(as_array.ok()) << as_array.error();
  EXPECT_EQ(as_array->platforms.at("p").size, 5u);

  // A null notes and absent notes both come back as no notes.
  auto without_notes = parse_manifest(R"({"version":"1.0.0","notes":null,"platforms":{}})");
  ASSERT_TRUE(without_notes.ok()) << without_notes.error();
  EXPECT_EQ(without_notes->notes, std::nullopt);
  EXPECT_EQ(parse_manifest(R"({"version":"1.0.0","platforms":{}})")->notes, std::nullopt);
}

// Each manifest must fail with exactly this text. Errors inside a platform carry its name, and
// duplicate keys are refused both at the top level and among platforms.
TEST(UpdateFeedTest, RefusesUnusableManifests) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"<html>", "invalid update manifest: expected value at line 1 column 1"},
      {R"({"platforms":{}})", "invalid update manifest: missing field `version`"},
      {R"({"version":"1.0.0"})", "invalid update manifest: missing field `platforms`"},
      {R"({"version":1,"platforms":{}})", "invalid update manifest: invalid type: integer `1`, expected a string"},
      {R"({"version":"1.0.0","version":"2.0.0","platforms":{}})", "invalid update manifest: duplicate field `version`"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid update manifest: invalid type: sequence, expected a map"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://u.example/a"}}})",
       "invalid update manifest: platform linux-x86_64: missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"p":{"signature":"s"}}})",
       "invalid update manifest: platform p: missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"p":{"url":"https://a","signature":"s","size":-1}}})",
       "invalid update manifest: platform p: invalid type: integer `-1`, expected u64"},
      {R"({"version":"1.0.0","platforms":{"p":{"url":"https://a","signature":"s","size":"5"}}})",
       "invalid update manifest: platform p: invalid type: string \"5\", expected u64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://u.example/a","signature":"s"}}})",
       "invalid update manifest: platform linux-x86_64: the url is not https"},
      {R"({"version":"1.0.0","platforms":{"p":{"url":"https://a","signature":"s"},"p":{"url":"https://a","signature":"s"}}})",
       "invalid update manifest: duplicate platform `p`"},
  };
  for (const Case& c : cases) {
    auto manifest = parse_manifest(c.text);
    // ASSERT stops the loop at the first manifest that is accepted, so no later case reads a
    // missing error.
    ASSERT_FALSE(manifest.ok()) << c.text;
    EXPECT_EQ(manifest.error(), c.error) << c.text;
  }
}

// Fields are separated by tabs as name:value. A value comes back only when exactly one field has
// that whole name, and it comes back verbatim, leading space included. "platforms" does not match
// "platform", and the value part of "file:version:0.6.3" is not a field of its own.
TEST(UpdateFeedTest, FindsTheOneSignedFieldOfAName) {
  struct Case {
    const char* comment;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"version:0.6.3", "version", "0.6.3"},
      {"timestamp:1700000000\tfile:tovik-desk.tar.gz\tversion:0.6.3-beta.1", "version", "0.6.3-beta.1"},
      {"timestamp:1700000000\tfile:tovik-desk.tar.gz\thashed", "version", std::nullopt},
      {"version:0.6.3\tversion:0.6.4", "version", std::nullopt},
      {"file:version:0.6.3", "version", std::nullopt},
      {"version: 0.6.3", "version", " 0.6.3"},
      {"", "version", std::nullopt},
      {"version:0.6.3\tplatform:linux-x86_64", "platform", "linux-x86_64"},
      {"version:0.6.3\tplatform:linux-x86_64\tplatform:linux-aarch64", "platform", std::nullopt},
      {"version:0.6.3\tplatforms:linux-x86_64", "platform", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(signed_field(c.comment, c.name), c.value) << c.comment;
}

}  // namespace
}  // namespace tovik
