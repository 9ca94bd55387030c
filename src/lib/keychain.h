// The keychain access: one generic-password item per service, for the
// account "active-session". The platform provides it (Secret Service on
// Linux); tests use an in-memory one. Every operation keeps "no such item"
// apart from a failure, and every failure carries a text; an implementation
// answers within its own time limit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

inline constexpr const char* kKeychainAccount = "active-session";

// The item of one service and the account "active-session".
class KeychainEntry {
 public:
  virtual ~KeychainEntry() = default;
  // The secret, or nothing when there is no such item. A secret that is not
  // UTF-8 and a locked keychain are failures.
  virtual Result<std::optional<std::string>> read() = 0;
  // Replaces the secret of the item, or creates the item.
  virtual Status write(std::string_view secret) = 0;
  // Answers false when there was no such item.
  virtual Result<bool> remove() = 0;
};

// The keychain of the program's service (the application identifier).
class Keychain {
 public:
  virtual ~Keychain() = default;
  // Reaches the keychain and answers the entry of its item.
  virtual Result<std::unique_ptr<KeychainEntry>> open() = 0;
};

}  // namespace tovik
