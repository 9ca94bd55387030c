// Whether the build-time addresses are still the placeholders.
#include "lib/placeholder_build.h"

#include <cstdlib>
#include <string_view>

namespace tovik {
namespace {

// In a test-hook build a set, non-empty variable counts as a replacement address; in any other
// build this answers false, so only the built-in address decides.
bool stood_in_for([[maybe_unused]] const char* variable) {
#ifdef TOVIK_TEST_HOOKS
  const char* address = std::getenv(variable);
  return address != nullptr && *address != '\0';
#else
  return false;
#endif
}

}  // namespace

// A part counts as placeholder only when its built-in address equals the placeholder text and no
// test address replaces it.
PlaceholderParts placeholder_parts() {
  return {
      std::string_view(TOVIK_BACKEND_ORIGIN) == TOVIK_PLACEHOLDER_BACKEND_ORIGIN &&
          !stood_in_for("TOVIK_TEST_BACKEND_ADDR"),
      std::string_view(TOVIK_UPDATE_FEED) == TOVIK_PLACEHOLDER_UPDATE_FEED && !stood_in_for("TOVIK_TEST_UPDATE_ADDR"),
  };
}

std::optional<std::string> placeholder_build_notice() {
  const PlaceholderParts parts = placeholder_parts();
  if (!parts.backend && !parts.update_feed) return std::nullopt;
  std::string notice;
  if (parts.backend) notice += kPlaceholderBackendText;
  // With both parts, the two texts are joined by one newline.
  if (parts.backend && parts.update_feed) notice += '\n';
  if (parts.update_feed) notice += kPlaceholderUpdateFeedText;
  return notice;
}

}  // namespace tovik
