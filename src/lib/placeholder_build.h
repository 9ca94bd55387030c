// A build made without a real backend: its origin or its update feed is
// still the placeholder address that no server answers. Such a build says so
// at start-up and in the connection report, instead of letting the user wait
// for a connection that can never come. In a test build, a loopback address
// given for the placeholder's host (TOVIK_TEST_BACKEND_ADDR,
// TOVIK_TEST_UPDATE_ADDR) answers in its place, so it counts as configured.
#pragma once

#include <optional>
#include <string>

namespace tovik {

inline constexpr char kPlaceholderBackendText[] =
    "Tovik：这个版本构建时没有设置云端地址（TOVIK_BACKEND_ORIGIN），用的是连不上任何服务器的占位地址，"
    "所以注册、登录和收信都不能用；请安装设置了云端地址的正式版本";
inline constexpr char kPlaceholderUpdateFeedText[] =
    "Tovik：这个版本构建时没有设置更新地址（TOVIK_UPDATE_FEED），用的是占位地址，所以检查不到更新";

struct PlaceholderParts {
  bool backend = false;
  bool update_feed = false;
};

// Read from the environment each time (a test build's addresses may change).
PlaceholderParts placeholder_parts();

// The lines written to standard error at start-up, one per placeholder part,
// or none for a configured build.
std::optional<std::string> placeholder_build_notice();

}  // namespace tovik
