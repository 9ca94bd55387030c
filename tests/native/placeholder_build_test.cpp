// A build without a real backend: which of its addresses are placeholders
// (a test build's loopback stand-ins count as configured), what it says at
// start-up, and what the connection report learns from desktop_info.
#include "lib/placeholder_build.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/backend_pin.h"
#include "lib/built_in_config.h"
#include "lib/desktop_updater.h"
#include "shell/headless/headless_shell.h"
#include "support/test_backend_env.h"

namespace tovik {
namespace {

using testing::ScopedEnv;

#ifdef TOVIK_TEST_HOOKS
// kStandInsAnswer is true only when TOVIK_TEST_HOOKS is defined. In that build the two test
// address variables make their part count as configured, so the expected placeholder flag for that
// part becomes false.
constexpr bool kStandInsAnswer = true;
#else
constexpr bool kStandInsAnswer = false;
#endif

// This is the answer for the build alone, with no environment override: it compares the built-in
// backend origin with the placeholder origin macro.
bool origin_is_placeholder() { return builtin_backend_origin() == TOVIK_PLACEHOLDER_BACKEND_ORIGIN; }
// Only the first configured update endpoint decides whether the feed counts as a placeholder.
bool feed_is_placeholder() { return build_context().update.endpoints.front() == TOVIK_PLACEHOLDER_UPDATE_FEED; }

// backend_address and update_address are the values handed to ScopedEnv. backend and update_feed
// are the placeholder flags that the code under test must report for that environment.
struct Case {
  const char* name;
  const char* backend_address;
  const char* update_address;
  bool backend;
  bool update_feed;
};

// The baseline flags are computed once, with no case's variables set. A set address clears only
// its own part's flag, and only when kStandInsAnswer is true. For example, in a placeholder build
// with test hooks, "a backend stands in" gives origin && !true, so the backend flag is false while
// the feed flag stays true. Empty addresses expect the baseline, which makes an empty value count
// the same as no address.
std::vector<Case> cases() {
  const bool origin = origin_is_placeholder(), feed = feed_is_placeholder();
  return {
      {"nothing stands in", nullptr, nullptr, origin, feed},
      {"a backend stands in", "127.0.0.1:8443", nullptr, origin && !kStandInsAnswer, feed},
      {"a feed stands in", nullptr, "127.0.0.1:8444", origin, feed && !kStandInsAnswer},
      {"both stand in", "127.0.0.1:8443", "127.0.0.1:8444", origin && !kStandInsAnswer, feed && !kStandInsAnswer},
      {"empty addresses", "", "", origin, feed},
  };
}

// Every case sets both variables inside the loop body, so placeholder_parts must read the
// environment on each call; a cached answer would carry one case's result into the next.
TEST(PlaceholderBuild, PartsFollowTheBuildAndTheTestStandIns) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScopedEnv backend("TOVIK_TEST_BACKEND_ADDR", c.backend_address);
    ScopedEnv update("TOVIK_TEST_UPDATE_ADDR", c.update_address);
    const PlaceholderParts parts = placeholder_parts();
    EXPECT_EQ(parts.backend, c.backend);
    EXPECT_EQ(parts.update_feed, c.update_feed);
  }
}

// The expected notice is the backend text, then a newline only when both parts are placeholders,
// then the feed text. When neither part is a placeholder, a missing notice is expected. "(none)"
// on both sides lets a missing notice and an empty expectation compare equal.
TEST(PlaceholderBuild, StartUpNoticeNamesEachPlaceholderAndNothingElse) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScopedEnv backend("TOVIK_TEST_BACKEND_ADDR", c.backend_address);
    ScopedEnv update("TOVIK_TEST_UPDATE_ADDR", c.update_address);
    std::string expected;
    if (c.backend) expected += kPlaceholderBackendText;
    if (c.backend && c.update_feed) expected += "\n";
    if (c.update_feed) expected += kPlaceholderUpdateFeedText;
    const std::optional<std::string> notice = placeholder_build_notice();
    EXPECT_EQ(notice.value_or("(none)"), expected.empty() ? "(none)" : expected);
  }
}

// One backend serves every case, so desktop_info must recompute the placeholder flags per call.
// The JSON has a fixed key order, and a placeholder key is appended only when its flag is true; it
// is never written as false. The version must match the one in build_context.
TEST(PlaceholderBuild, DesktopInfoNamesThePlaceholdersOnlyWhenThereAreAny) {
  shell::HeadlessBackend backend;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScopedEnv backend_address("TOVIK_TEST_BACKEND_ADDR", c.backend_address);
    ScopedEnv update_address("TOVIK_TEST_UPDATE_ADDR", c.update_address);
    std::string expected = R"({"version":"0.6.2-beta.5","updatesEnabled":true,"backendLocked":true)";
    if (c.backend) expected += R"(,"placeholderBackend":true)";
    if (c.update_feed) expected += R"(,"placeholderUpdateFeed":true)";
    EXPECT_EQ(*desktop_info(*backend.app(), build_context()), expected + "}");
  }
}

// The update settings carry the feed's placeholder mark, which keeps every
// check from asking the placeholder's host (desktop_updater_test).
TEST(PlaceholderBuild, TheUpdateSettingsMarkAPlaceholderFeed) {
  // Only the update variable is set here, because these settings carry only the feed's mark.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScopedEnv update_address("TOVIK_TEST_UPDATE_ADDR", c.update_address);
    // The install target is given a path and a name, and its third field is left empty.
    auto settings = built_in_updater_settings(build_context(), InstallTarget{"/opt/tovik-desk", "tovik-desk", {}});
    // If the settings cannot be built, the test stops with their error text instead of reading an
    // empty result.
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_EQ(settings->placeholder_feed, c.update_feed);
  }
}

}  // namespace
}  // namespace tovik
