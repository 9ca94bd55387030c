// The address parser against the web-platform-tests URL data (every case that
// is an absolute http or https address), and the forms the core relies on.
#include "lib/url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace tovik {
namespace {

using nlohmann::json;

std::string cleaned(const std::string& input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The input host as written, percent-decoded: the authority after its last
// "@", port included (digits do not matter here).
std::string written_host(const std::string& address) {
  std::size_t i = address.find(':') + 1;
  while (i < address.size() && (address[i] == '/' || address[i] == '\\')) ++i;
  std::string authority = address.substr(i, address.find_first_of("/\\?#", i) - i);
  authority =
      authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
  std::string decoded;
  for (std::size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '%' && k + 2 < authority.size() &&
        std::isxdigit(static_cast<unsigned char>(authority[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(authority[k + 2]))) {
      decoded += static_cast<char>(std::stoi(authority.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      decoded += authority[k];
    }
  }
  return decoded;
}

bool has_non_ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Names that only IDNA could produce or check: non-ASCII, or an "xn--" label.
bool needs_idna(const std::string& written, const std::string& expected_hostname) {
  static const std::regex punycode_label(R"((^|\.)xn--)", std::regex::icase);
  return has_non_ascii(written) || has_non_ascii(expected_hostname) ||
         std::regex_search(written, punycode_label) ||
         std::regex_search(expected_hostname, punycode_label);
}

std::string search_of(const Url& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : "";
}
std::string hash_of(const Url& url) {
  return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}
std::string port_of(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

TEST(Url, MatchesWebPlatformTestsForAbsoluteHttpAddresses) {
  std::ifstream file(TOVIK_URL_TEST_DATA);
  ASSERT_TRUE(file) << "urltestdata.json not found";
  const json cases = json::parse(file);
  static const std::regex http_start(R"(^https?:)", std::regex::icase);
  static const std::regex http_relative_to_base(R"(^(https?):(?![/\\]{2}))", std::regex::icase);

  int selected = 0, accepted = 0, refused_as_expected = 0, refused_needing_idna = 0;
  int mismatches = 0, refused_wrongly = 0, skipped_base_matters = 0;
  for (const json& entry : cases) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const std::string address = cleaned(input);
    if (!std::regex_search(address, http_start)) continue;
    const bool failure = entry.value("failure", false);
    if (!failure) {
      const std::string protocol = entry.at("protocol").get<std::string>();
      if (protocol != "http:" && protocol != "https:") continue;
    }
    // "http:foo" against an http base is relative to that base; without
    // a base it means something else, so the expectation does not apply.
    std::smatch scheme;
    if (entry.contains("base") && entry.at("base").is_string() &&
        std::regex_search(address, scheme, http_relative_to_base)) {
      const std::string base = entry.at("base").get<std::string>();
      const std::string base_scheme = base.substr(0, base.find(':'));
      std::string input_scheme = scheme[1].str();
      for (char& c : input_scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (base_scheme == input_scheme) {
        ++skipped_base_matters;
        continue;
      }
    }
    ++selected;
    SCOPED_TRACE("input: " + json(input).dump());
    const auto url = parse_url(input);
    if (failure) {
      EXPECT_FALSE(url.has_value()) << "accepted as " << url->href();
      if (url)
        ++mismatches;
      else
        ++refused_as_expected;
      continue;
    }
    if (!url) {
      if (needs_idna(written_host(address), entry.at("hostname").get<std::string>())) {
        ++refused_needing_idna;
      } else {
        ++refused_wrongly;
        ADD_FAILURE() << "refused an address the Standard accepts";
      }
      continue;
    }
    ++accepted;
    const std::string host = url->host + (url->port ? ":" + port_of(*url) : "");
    const bool same =
        url->href() == entry.at("href") && url->scheme + ":" == entry.at("protocol") &&
        url->username == entry.at("username") && url->password == entry.at("password") &&
        host == entry.at("host") && url->host == entry.at("hostname") &&
        port_of(*url) == entry.at("port") && url->path == entry.at("pathname") &&
        search_of(*url) == entry.at("search") && hash_of(*url) == entry.at("hash") &&
        (!entry.contains("origin") || url->origin() == entry.at("origin"));
    EXPECT_TRUE(same) << "got " << url->href() << " expected " << entry.dump();
    if (!same) ++mismatches;
  }
  std::cout << "URL data: " << selected << " cases; accepted " << accepted
            << ", refused as expected " << refused_as_expected << ", refused needing IDNA "
            << refused_needing_idna << ", refused wrongly " << refused_wrongly << ", mismatches "
            << mismatches << "; skipped as relative to their base " << skipped_base_matters << "\n";
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(refused_wrongly, 0);
  // Guards against a test that passes by refusing everything.
  EXPECT_GT(accepted, 150);
  EXPECT_GT(refused_as_expected, 150);
}

struct FormCase {
  const char* address;
  std::vector<std::pair<std::string, std::string>> pairs;
};

TEST(Url, QueryPairsDecodeTheFormEncoding) {
  const FormCase cases[] = {
      {"https://h/", {}},
      {"https://h/?", {}},
      {"https://h/?&&", {}},
      {"https://h/?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"https://h/?a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"https://h/?key", {{"key", ""}}},
      {"https://h/?=value", {{"", "value"}}},
      {"https://h/?a=b=c", {{"a", "b=c"}}},
      {"https://h/?a+b=c+d%2B", {{"a b", "c d+"}}},
      {"https://h/?x=%26%3D%23", {{"x", "&=#"}}},
      {"https://h/?x=%zz%4", {{"x", "%zz%4"}}},
      {"https://h/?x=%E5%BE%AE%E4%BF%A1", {{"x", "微信"}}},
      {"https://h/?x=微信", {{"x", "微信"}}},
      {"https://h/?x=%FF%C3", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"https://h/?x=%F0%9F%98", {{"x", "\xEF\xBF\xBD"}}},
      {"https://h/?a=1#b=2", {{"a", "1"}}},
      {"https://h/?redirect_uri=https%3A%2F%2Fapi.example%2Fcb%3Fx%3D1",
       {{"redirect_uri", "https://api.example/cb?x=1"}}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.address);
    const auto url = parse_url(c.address);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->query_pairs(), c.pairs);
  }
}

struct FormOfAddress {
  const char* input;
  const char* href;  // nullptr: refused
};

TEST(Url, ParsesTheFormsTheCoreReliesOn) {
  const FormOfAddress cases[] = {
      {"  https://API.Tovik.Example:443/  ", "https://api.tovik.example/"},
      {"https://api.tovik.example:8443", "https://api.tovik.example:8443/"},
      {"http://api.tovik.example:80/x", "http://api.tovik.example/x"},
      {"https://api.tovik.example?", "https://api.tovik.example/?"},
      {"https://api.tovik.example#", "https://api.tovik.example/#"},
      {"https://u:p@h/", "https://u:p@h/"},
      {"https://@h/", "https://h/"},
      {"https:\\\\h\\a\\b", "https://h/a/b"},
      {"https:h", "https://h/"},
      {"https://h/a/./b/../c/%2E%2e/d", "https://h/a/d"},
      {"https://h/a b?c d#e f", "https://h/a%20b?c%20d#e%20f"},
      {"https://h/?'", "https://h/?%27"},
      {"https://h/#wechat_redirect", "https://h/#wechat_redirect"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[0:0::1]:65535/", "https://[::1]:65535/"},
      {"HTTPS://H/", "https://h/"},
      {"https://h:65536/", nullptr},
      {"https://h:x/", nullptr},
      {"https://", nullptr},
      {"https://u@/", nullptr},
      {"https://h%2F/", nullptr},
      {"https://256.0.0.1/", nullptr},
      {"https://微信.example/", nullptr},
      {"https://xn--fiq228c.example/", nullptr},
      {"https://h/\xFF", nullptr},
      {"ftp://h/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"//h/", nullptr},
      {"", nullptr},
  };
  for (const FormOfAddress& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value());
    } else {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

TEST(Url, KeepsTheFieldsApart) {
  const auto url = parse_url("https://a%40b:c%3Ad@WeChat.Example:444/connect/qr?x=1#y");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "a%40b");
  EXPECT_EQ(url->password, "c%3Ad");
  EXPECT_EQ(url->host, "wechat.example");
  EXPECT_EQ(url->port, 444);
  EXPECT_EQ(url->path, "/connect/qr");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "y");
  EXPECT_EQ(url->origin(), "https://wechat.example:444");

  const auto bare = parse_url("https://h");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port, std::nullopt);
  EXPECT_EQ(bare->query, std::nullopt);
  EXPECT_EQ(bare->fragment, std::nullopt);
  EXPECT_EQ(bare->origin(), "https://h");
}

}  // namespace
}  // namespace tovik
