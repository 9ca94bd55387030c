// Points the HTTP client's test hooks at an in-process server for one test.
#pragma once

#include <cstdlib>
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

// Sets or clears an environment variable for the life of this object, then
// restores it as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tovik::testing
