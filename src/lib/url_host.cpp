/*
 * Turns the host text of an address into its serialized form, or refuses it. parse_host picks the
 * form: bracketed text goes through parse_ipv6 and serialize_ipv6; anything else is
 * percent-decoded, limited to ASCII, lower-cased and checked for forbidden characters and "xn--"
 * labels. When its last label is a number, it must then parse as an IPv4 address and comes back in
 * dotted decimal. split_dots and parse_ipv4_number serve both that test and the IPv4 parse; no
 * state is shared between calls.
 */
#include "lib/url_host.h"

#include <array>
#include <cstdint>
#include <vector>

#include "lib/percent_encoding.h"

namespace tovik {
namespace {

// Any value above 2^32 is as invalid as any other, so numbers saturate here.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// Empty parts are kept and at least one part is always returned, so callers may take back():
// "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

int digit_value(char c, int radix) {
  int value = radix;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < radix ? value : -1;
}

// One dotted part: decimal, "0x" hexadecimal or "0" octal; "0x" alone is 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x" or "0X" means hexadecimal and a leading "0" with more after it octal: "010" is 8, a lone
  // "0" is decimal zero.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    // Capping keeps value * 16 far below 2^64, so a long digit run cannot wrap around into a valid
    // address.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// One trailing dot is ignored. The last label counts when it is all decimal digits, even "09",
// which is invalid octal, or when it parses as hex or octal, such as "0x"; "foo.09" is therefore
// refused rather than kept as a name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n numbers the last must be below 2^(8*(5-n)): a lone number may reach 2^32-1, the fourth
  // of four stays below 256. A saturated value fails every such limit.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// `compress` records the piece index just after "::"; advancing `piece` there leaves one zero
// piece behind, and the pieces read after it are moved to the end at the close.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t index) { return index < input.size() ? input[index] : '\0'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return std::nullopt;
    if (input[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make a piece; a fifth is neither ":" nor "." and is refused below,
    // so "12345::" fails.
    while (length < 4 && i < input.size() && digit_value(input[i], 16) >= 0) {
      value = value * 16 + digit_value(input[i], 16);
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < input.size()) {
        if (numbers_seen > 0) {
          if (input[i] != '.' || numbers_seen == 4) return std::nullopt;
          ++i;
        }
        if (!is_digit(at(i))) return std::nullopt;
        std::optional<unsigned> ipv4_piece;
        while (is_digit(at(i))) {
          const unsigned number = input[i] - '0';
          // No leading zeros: "01" is refused, a lone "0" is fine.
          if (ipv4_piece == 0u) return std::nullopt;
          ipv4_piece = ipv4_piece.value_or(0) * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      if (i == input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the top, last first: for "1::2", compress is 2 and piece
    // 3, so the 2 moves from index 2 to 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 admits only runs of two or more zeros, and the strict comparison keeps the first
  // of equal runs: in 1:0:0:2:0:0:3:4 the run at index 1 wins.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      compress = i;
      best_length = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // The run prints ":" after the previous piece's own ":", or "::" at the start, and its zeros
    // are skipped: "[1::1]", "[1::]", "[::]".
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (address[i] >> shift) & 0xF;
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out += kHex[nibble];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return c <= 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_punycode_label(std::string_view domain) {
  for (std::string_view label : split_dots(domain)) {
    if (label.size() >= 4 && label.substr(0, 4) == "xn--") return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Escapes are decoded before the checks, so they are judged as the characters they stand for:
  // "%41" becomes "a", "%2F" is refused as "/".
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Lower-casing is all that IDNA does to an ASCII name, except that it
  // decodes and checks "xn--" labels, which would need its tables.
  if (domain.empty() || has_punycode_label(domain)) return std::nullopt;
  for (char c : domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A numeric last label commits the host to IPv4: it is refused unless the whole of it is a valid
  // address.
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace tovik
