// Our own parser rather than a library's: it must accept exactly what
// browsers accept for http and https, and the libraries at hand (libcurl's
// URL API among them) follow RFC 3986 instead.
#include "lib/url.h"

#include "lib/percent_encoding.h"
#include "lib/url_host.h"

namespace tovik {
namespace {

// The byte is read as unsigned, so UTF-8 bytes of 0x80 and above are never taken for controls and
// trimmed.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

std::uint16_t default_port(std::string_view scheme) { return scheme == "http" ? 80 : 443; }

// Browsers ignore blanks and controls around an address and tabs and line
// breaks anywhere in it.
std::string clean_input(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The scheme and its ":"; the position after it, or nothing.
std::optional<std::size_t> parse_scheme(std::string_view text, std::string& scheme) {
  // The scheme is appended to `scheme` lower-cased as it is read, so "HTTP:" yields "http"; on
  // failure the caller discards the partly filled Url.
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    scheme += to_lower(text[i]);
    ++i;
  }
  // Without ":" after the scheme characters there is no scheme, as in "example.com";
  // "localhost:8080" does find one, "localhost", which the next check refuses.
  if (i == text.size() || text[i] != ':') return std::nullopt;
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return i + 1;
}

// User information, host and port; false when the authority is invalid.
bool parse_authority(std::string_view authority, Url& url) {
  std::string_view host_and_port = authority;
  // The last "@" ends the user information, so in "u@v@host" it is "u@v"; within it the first ":"
  // splits name from password.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    host_and_port = authority.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    percent_encode(userinfo.substr(0, colon), EncodeSet::kUserinfo, url.username);
    if (colon != std::string_view::npos) {
      percent_encode(userinfo.substr(colon + 1), EncodeSet::kUserinfo, url.password);
    }
  }
  std::size_t colon = 0;
  bool inside_brackets = false;
  // A colon inside brackets belongs to an IPv6 address: in "[::1]:8080" the port colon is the one
  // after "]".
  for (; colon < host_and_port.size(); ++colon) {
    const char c = host_and_port[colon];
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view host_text = host_and_port.substr(0, colon);
  if (host_text.empty()) return false;
  auto host = parse_host(host_text);
  if (!host) return false;
  url.host = std::move(*host);
  if (colon == host_and_port.size()) return true;
  const std::string_view port_text = host_and_port.substr(colon + 1);
  std::uint32_t port = 0;
  for (char c : port_text) {
    if (!is_digit(c)) return false;
    // The loop stops at the first value above 65535, so the 32-bit sum reaches at most 655359 and
    // never overflows.
    port = port * 10 + (c - '0');
    if (port > 65535) return false;
  }
  if (!port_text.empty() && port != default_port(url.scheme)) {
    url.port = static_cast<std::uint16_t>(port);
  }
  return true;
}

// The path up to "?" or "#", with "." and ".." segments (also written as
// "%2e") resolved; answers where the path ends.
std::size_t parse_path(std::string_view text, std::size_t i, std::string& path) {
  std::vector<std::string> segments;
  std::string buffer;
  // Only the first separator is skipped; a second starts an empty segment, so the path "//a" stays
  // "//a".
  if (i < text.size() && is_slash(text[i])) ++i;
  for (;; ++i) {
    const bool at_end = i == text.size() || text[i] == '?' || text[i] == '#';
    if (!at_end && !is_slash(text[i])) {
      percent_encode(text.substr(i, 1), EncodeSet::kPath, buffer);
      continue;
    }
    if (is_double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(std::move(buffer));
    }
    buffer.clear();
    if (at_end) break;
  }
  for (const std::string& segment : segments) {
    path += '/';
    path += segment;
  }
  return i;
}

}  // namespace

// Each step starts where the last stopped, in the order clean, scheme, authority, path, query,
// fragment; any failing step refuses the whole input.
std::optional<Url> parse_url(std::string_view input) {
  const std::string text = clean_input(input);
  // The Standard reads text, not bytes; bytes that are not UTF-8 have no
  // meaning that both ends of a link would agree on.
  if (!is_valid_utf8(text)) return std::nullopt;
  Url url;
  const auto after_scheme = parse_scheme(text, url.scheme);
  if (!after_scheme) return std::nullopt;
  std::size_t i = *after_scheme;
  // Any number of slashes and backslashes may stand before the authority.
  while (i < text.size() && is_slash(text[i])) ++i;
  std::size_t end = text.find_first_of("/\\?#", i);
  if (end == std::string::npos) end = text.size();
  if (!parse_authority(std::string_view(text).substr(i, end - i), url)) return std::nullopt;
  i = parse_path(text, end, url.path);
  if (i < text.size() && text[i] == '?') {
    std::size_t hash = text.find('#', i + 1);
    if (hash == std::string::npos) hash = text.size();
    url.query.emplace();
    percent_encode(std::string_view(text).substr(i + 1, hash - i - 1), EncodeSet::kSpecialQuery,
                   *url.query);
    i = hash;
  }
  // The path stops only at "?", "#" or the end, and the query only at "#", so what remains starts
  // with "#"; later "#" characters stay in the fragment.
  if (i < text.size()) {
    url.fragment.emplace();
    percent_encode(std::string_view(text).substr(i + 1), EncodeSet::kFragment, *url.fragment);
  }
  return url;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query) return pairs;
  // "+" becomes a space before percent-decoding, so an encoded "%2B" still decodes to "+".
  const auto decode = [](std::string_view bytes) {
    std::string spaced(bytes);
    for (char& c : spaced) {
      if (c == '+') c = ' ';
    }
    return utf8_decode_lossy(percent_decode(spaced));
  };
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Empty pieces are skipped and a piece without "=" gets an empty value: "a=1&&b=x=y&c" gives
    // (a,1), (b,x=y), (c,"").
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      std::string value = eq == std::string_view::npos ? "" : decode(piece.substr(eq + 1));
      pairs.emplace_back(decode(piece.substr(0, eq)), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace tovik
