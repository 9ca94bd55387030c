// Semantic versions: strict parsing and precedence.
#include "lib/semver.h"

#include <algorithm>
#include <charconv>

namespace tovik {
namespace {

// Non-empty ASCII digits only; used for numeric parts and to tell numeric identifiers from
// alphanumeric ones.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Non-empty, and only ASCII letters, digits and hyphens, so an empty identifier as in "1.0.0-a..b"
// fails.
bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always answers at least one part: "" gives one empty part, and "1..2" gives "1", "" and "2",
// which the callers then refuse.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A numeric part: digits without a leading zero, within 64 bits.
Result<std::uint64_t> numeric(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return fail(std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  // Beyond 18446744073709551615 from_chars reports out of range, which becomes the "too large"
  // failure.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return fail(std::string(what) + " is too large");
  return value;
}

// `numeric_rule` is set for pre-release only, so "1.0.0-01" fails while "1.0.0+01" is accepted.
Result<std::vector<std::string>> identifiers(std::string_view s, std::string_view what, bool numeric_rule) {
  std::vector<std::string> out;
  for (std::string_view part : split(s, '.')) {
    if (!is_identifier(part)) return fail(std::string(what) + " has an empty or invalid identifier");
    if (numeric_rule && is_digits(part) && part.size() > 1 && part[0] == '0')
      return fail(std::string(what) + " has a numeric identifier with a leading zero");
    out.emplace_back(part);
  }
  return out;
}

Result<Version> parse_parts(std::string_view text) {
  Version v;
  std::string_view rest = text;
  // Build metadata is cut off first, so a hyphen inside it, as in "1.0.0+a-b", is not taken for
  // the start of a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), "build metadata", false);
    if (!build) return build.failure();
    v.build = std::move(build.value());
    rest = rest.substr(0, plus);
  }
  // The first hyphen starts the pre-release; later hyphens belong to identifiers, so "1.0.0-x-y"
  // has the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), "pre-release", true);
    if (!pre) return pre.failure();
    v.pre_release = std::move(pre.value());
    rest = rest.substr(0, dash);
  }
  // For "1.2.3-beta.5+exp" only "1.2.3" is left here, with pre-release {beta, 5} and build {exp}
  // already taken.
  auto core = split(rest, '.');
  if (core.size() != 3) return fail("expected major.minor.patch");
  auto major = numeric(core[0], "major");
  if (!major) return major.failure();
  auto minor = numeric(core[1], "minor");
  if (!minor) return minor.failure();
  auto patch = numeric(core[2], "patch");
  if (!patch) return patch.failure();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// Numeric identifiers rank below alphanumeric ones and compare by value: "5" is shorter than "10",
// so it is less.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte order, so upper-case letters rank below lower-case ones: "RC" < "rc".
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

// Parsed numbers have no leading zeros and identifiers are kept verbatim, so a parsed version
// prints back as its own text.
std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

Result<Version> parse_version(std::string_view text) {
  auto parsed = parse_parts(text);
  if (!parsed) return fail("invalid semantic version `" + std::string(text) + "`: " + parsed.error());
  return parsed;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  // `build` is never read, so "1.0.0+a" and "1.0.0+b" compare equal.
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above any with one.
  if (a.pre_release.empty() || b.pre_release.empty())
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // With the shared identifiers equal, the longer list ranks higher: "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tovik
