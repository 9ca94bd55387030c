// Semantic Versioning 2.0.0: parsing and precedence, pre-release parts
// included ("0.6.2-beta.5" < "0.6.2-beta.10" < "0.6.2"). Build metadata is
// kept for printing but never affects precedence. Written here because no
// Debian-packaged C++ library covers it; the rules are short and exact.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tovik {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  std::string to_string() const;
};

// Fails with "invalid semantic version `<text>`: <reason>".
Result<Version> parse_version(std::string_view text);

// Precedence by the standard's rule 11.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace tovik
