// Absolute http and https addresses, parsed and serialized the way browsers
// do (the WHATWG URL Standard), and the form-encoded pairs of their query.
// Every other scheme, and any host that only IDNA could map, is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

struct Url {
  std::string scheme;                   // "http" or "https"
  std::string username;                 // as serialized (percent-encoded); empty when none
  std::string password;                 // as serialized; empty when none
  std::string host;                     // serialized host: lower-case domain, dotted IPv4, [IPv6]
  std::optional<std::uint16_t> port;    // absent when it is the scheme's default
  std::string path;                     // serialized path, starts with "/"
  std::optional<std::string> query;     // without "?", present even when empty
  std::optional<std::string> fragment;  // without "#", present even when empty

  std::string href() const;
  // "scheme://host[:port]"
  std::string origin() const;
  // The query read as application/x-www-form-urlencoded: pieces between "&"
  // (empty ones skipped), split at the first "=", "+" as a space, percent
  // escapes decoded, invalid UTF-8 replaced. Empty without a query.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
};

std::optional<Url> parse_url(std::string_view input);

}  // namespace tovik
