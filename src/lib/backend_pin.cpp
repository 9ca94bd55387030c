/*
 * Accepts a backend address only when it parses as a URL whose origin equals the build-time one
 * and carries nothing beyond it except an empty or "/" path.
 */
#include "lib/backend_pin.h"

#include "lib/url.h"

namespace tovik {

std::string_view builtin_backend_origin() { return TOVIK_BACKEND_ORIGIN; }

bool is_valid_backend(std::string_view address) {
  const auto url = parse_url(address);
  if (!url) return false;
  if (!url->username.empty()) return false;
  if (!url->password.empty()) return false;
  if (url->query) return false;
  if (url->fragment) return false;
  if (!url->path.empty() && url->path != "/") return false;
  return url->origin() == builtin_backend_origin();
}

}  // namespace tovik
