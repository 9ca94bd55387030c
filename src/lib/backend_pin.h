// The one backend the core talks to: every backend address it is handed
// must name exactly the origin fixed into the program at build time.
#pragma once

#include <string_view>

namespace tovik {

// The serialized origin fixed at build time, e.g. "https://api.tovik.example".
std::string_view builtin_backend_origin();

// True only for the built-in origin itself: no user information, query or
// fragment, a path of at most "/".
bool is_valid_backend(std::string_view address);

}  // namespace tovik
