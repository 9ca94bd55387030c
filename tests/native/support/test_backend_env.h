// Points the HTTP client's test hooks at an in-process server for one test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::testing {

// The built-in backend origin's host name, as a certificate must name it.
std::string backend_host();

// The built-in backend origin followed by `path`.
std::string backend_url(std::string_view path);

// Sets TOVIK_TEST_BACKEND_ADDR to "127.0.0.1:<port>" and TOVIK_TEST_CA_FILE
// to `ca_file` for the life of this object, then restores both (set or unset)
// as they were. Clients made meanwhile reach the loopback port for the
// built-in origin.
class ScopedTestBackend {
 public:
  ScopedTestBackend(int port, const std::string& ca_file);
  ~ScopedTestBackend();
  ScopedTestBackend(const ScopedTestBackend&) = delete;
  ScopedTestBackend& operator=(const ScopedTestBackend&) = delete;

 private:
  std::optional<std::string> saved_address_;
  std::optional<std::string> saved_ca_file_;
};

}  // namespace tovik::testing
