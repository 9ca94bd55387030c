// Points the HTTP client's test hooks at an in-process server for one test.
#include "support/test_backend_env.h"

#include <cstdlib>

namespace tovik::testing {

namespace {

// The test hooks read these two variables. Each one is saved before it is set, and restored when
// the object goes away.
constexpr char kAddressVariable[] = "TOVIK_TEST_BACKEND_ADDR";
constexpr char kCaFileVariable[] = "TOVIK_TEST_CA_FILE";

// Copies the value now, because the pointer `getenv` returns can change once the variable is set
// again.
std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable that was absent before is unset again, so a value set for one test does not leak into
// the next.
void restore_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

std::string backend_host() {
  std::string_view origin(TOVIK_BACKEND_ORIGIN);
  origin.remove_prefix(origin.find("://") + 3);
  return std::string(origin.substr(0, origin.find(':')));
}

std::string backend_url(std::string_view path) { return TOVIK_BACKEND_ORIGIN + std::string(path); }

ScopedTestBackend::ScopedTestBackend(int port, const std::string& ca_file)
    : saved_address_(read_variable(kAddressVariable)), saved_ca_file_(read_variable(kCaFileVariable)) {
  setenv(kAddressVariable, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv(kCaFileVariable, ca_file.c_str(), 1);
}

ScopedTestBackend::~ScopedTestBackend() {
  restore_variable(kAddressVariable, saved_address_);
  restore_variable(kCaFileVariable, saved_ca_file_);
}

}  // namespace tovik::testing
