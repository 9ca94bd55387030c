// An in-memory keychain for the core's tests: one item, a log of the
// operations reaching it, and failures that a test sets per operation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/keychain.h"

namespace tovik::testing {

class MemoryKeychain : public Keychain {
 public:
  // The item's secret; nothing when there is no item.
  std::optional<std::string> secret;
  // "open", "read", "write <secret>", "remove", in order.
  std::vector<std::string> log;

  // Every call of `operation` ("open", "read", "write", "remove") after the
  // first `after_calls` fails with `text`.
  void fail(const std::string& operation, std::string text, int after_calls = 0) {
    faults_[operation] = Fault{std::move(text), after_calls};
  }

  Result<std::unique_ptr<KeychainEntry>> open() override {
    if (auto failure = fault("open")) return tovik::fail(*failure);
    return std::unique_ptr<KeychainEntry>(new Entry(*this));
  }

 private:
  struct Fault {
    std::string text;
    int after_calls;
  };

  class Entry : public KeychainEntry {
   public:
    explicit Entry(MemoryKeychain& keychain) : keychain_(keychain) {}
    Result<std::optional<std::string>> read() override {
      if (auto failure = keychain_.fault("read")) return tovik::fail(*failure);
      return keychain_.secret;
    }
    Status write(std::string_view secret) override {
      if (auto failure = keychain_.fault("write", std::string(secret))) return tovik::fail(*failure);
      keychain_.secret = std::string(secret);
      return {};
    }
    Result<bool> remove() override {
      if (auto failure = keychain_.fault("remove")) return tovik::fail(*failure);
      return std::exchange(keychain_.secret, std::nullopt).has_value();
    }

   private:
    MemoryKeychain& keychain_;
  };

  // Logs the operation; answers its failure text when one applies.
  std::optional<std::string> fault(const std::string& operation, const std::string& detail = "") {
    log.push_back(detail.empty() ? operation : operation + " " + detail);
    auto it = faults_.find(operation);
    if (it == faults_.end()) return std::nullopt;
    if (it->second.after_calls > 0) {
      --it->second.after_calls;
      return std::nullopt;
    }
    return it->second.text;
  }

  std::map<std::string, Fault> faults_;
};

}  // namespace tovik::testing
