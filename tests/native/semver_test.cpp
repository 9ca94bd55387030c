// Semantic versions: the standard's precedence examples, and what a strict
// parser refuses.
#include "lib/semver.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// v keeps the test going on bad input: a failed parse is recorded as a test failure and yields a
// default Version. The error text is streamed only when parsing failed.
Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : Version{};
}

TEST(SemverTest, OrdersByPrecedenceIncludingPreReleases) {
  // Each is lower than the next.
  const char* ascending[] = {"0.6.1",        "0.6.2-alpha",       "0.6.2-alpha.1", "0.6.2-alpha.beta",
                             "0.6.2-beta",   "0.6.2-beta.2",      "0.6.2-beta.5",  "0.6.2-beta.10",
                             "0.6.2-beta.11", "0.6.2-rc.1",       "0.6.2",         "0.6.10",
                             "0.10.0",       "1.0.0-0",           "1.0.0-0a",      "1.0.0",
                             "18446744073709551615.0.0"};
  // Each adjacent pair is compared in both directions, so every entry must be strictly below the
  // next. The last entry has the largest 64-bit value as its major number, so a major of that size
  // must parse.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_EQ(compare_precedence(v(ascending[i]), v(ascending[i + 1])), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_precedence(v(ascending[i + 1]), v(ascending[i])), std::strong_ordering::greater);
  }
}

// Build metadata is ignored for precedence but kept verbatim by to_string, leading zeros included.
TEST(SemverTest, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare_precedence(v("0.6.2-beta.5+linux.7"), v("0.6.2-beta.5")), std::strong_ordering::equal);
  EXPECT_EQ(v("0.6.2-beta.5+linux.007").to_string(), "0.6.2-beta.5+linux.007");
}

// Every refusal must start with a fixed prefix that quotes the input in backticks. The entry one
// above the 64-bit maximum must overflow into a refusal.
TEST(SemverTest, RefusesMalformedVersions) {
  const char* invalid[] = {"",        "0.6",       "0.6.2.1",       "v0.6.2",   "01.6.2",  "0.6.2-",
                           "0.6.2-beta..5", "0.6.2-beta.05", "0.6.2+", "0.6.2-bé", " 0.6.2", "0.6.2 ",
                           "18446744073709551616.0.0", "-1.0.0"};
  for (const char* text : invalid) {
    auto parsed = parse_version(text);
    EXPECT_FALSE(parsed.ok()) << text;
    if (!parsed) {
      EXPECT_TRUE(parsed.error().starts_with("invalid semantic version `" + std::string(text) + "`: "));
    }
  }
}

}  // namespace
}  // namespace tovik
