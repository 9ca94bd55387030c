// Percent-encoding, percent-decoding and lossy UTF-8 decoding as the URL
// parser and the form-encoded query reader need them. Works on bytes; text
// is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// The encode sets of addresses, from the smallest to the largest.
enum class EncodeSet {
  kFragment,      // controls, non-ASCII, space " < > `
  kSpecialQuery,  // controls, non-ASCII, space " # < > '
  kPath,          // the query set and ? ^ ` { }
  kUserinfo,      // the path set and / : ; = @ [ \ ] |
  kSegment,       // every byte but ASCII letters, digits and - . _ ~
};

// Appends `bytes` to `out`, each byte of the set as "%XX" (upper-case hex).
void percent_encode(std::string_view bytes, EncodeSet set, std::string& out);

// "%" and two hex digits become that byte; anything else stays as it is.
std::string percent_decode(std::string_view text);

// UTF-8 decoding in which every invalid sequence becomes U+FFFD, the way
// browsers decode; valid text comes back unchanged.
std::string utf8_decode_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace tovik
