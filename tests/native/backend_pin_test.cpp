// Which addresses pass as the built-in backend. The table is written against
// the build's origin, whatever it is, by deriving each case from it.
#include "lib/backend_pin.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/url.h"

namespace tovik {
namespace {

struct PinCase {
  std::string address;
  bool valid;
};

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(BackendPin, BuiltinOriginIsASerializedHttpsOrigin) {
  const auto url = parse_url(builtin_backend_origin());
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->origin(), builtin_backend_origin());
}

TEST(BackendPin, AcceptsOnlyTheBuiltinOrigin) {
  const std::string origin(builtin_backend_origin());
  const std::string host = parse_url(origin)->host;
  const PinCase cases[] = {
      {origin, true},
      {origin + "/", true},
      {upper(origin) + ":443", true},
      {upper(origin) + ":443/", true},
      {"  " + origin + "\t\n", true},
      // The Standard reads backslashes as slashes, so these name the same place.
      {"https:\\\\" + host + "\\", true},
      {"https:" + host, true},
      // An empty user name before "@" is no user name at all.
      {"https://@" + host, true},
      {"https://:@" + host + "/", true},
      {origin + "//", false},
      {origin + "/api", false},
      {origin + "/.", true},
      {origin + "/api/..", true},
      {origin + "?", false},
      {origin + "/?", false},
      {origin + "#", false},
      {origin + "/#", false},
      {"https://user@" + host, false},
      {"https://:secret@" + host, false},
      {"https://user:secret@" + host, false},
      {origin + ":8443", false},
      {origin + ":0", false},
      {"http://" + host, false},
      {"http://" + host + ":443", false},
      {"wss://" + host, false},
      {"https://" + host + ".", false},
      {"https://" + host + ".evil.example", false},
      {"https://evil.example/" + host, false},
      {"https://evil.example\\@" + host, false},
      {"http://localhost", false},
      {"http://127.0.0.1", false},
      {"https://127.0.0.1", false},
      {"https://[::1]", false},
      {"", false},
      {"/", false},
  };
  for (const PinCase& c : cases) {
    EXPECT_EQ(is_valid_backend(c.address), c.valid) << "address: " << c.address;
  }
}

}  // namespace
}  // namespace tovik
