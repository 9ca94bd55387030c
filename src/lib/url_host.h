// Host parsing of http and https addresses: domains, IPv4 in all its
// numeric forms, and bracketed IPv6. Answers the serialized host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// `input` is the host as written (still percent-encoded). Empty when the
// host is invalid, or when it names a non-ASCII domain (written directly,
// percent-encoded or as an "xn--" label): without IDNA those are refused.
std::optional<std::string> parse_host(std::string_view input);

}  // namespace tovik
