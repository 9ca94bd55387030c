// A browser that only remembers what it was asked to open, or fails with a
// given text, for tests of the core's hand-offs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/browser_launcher.h"

namespace tovik::testing {

class FakeBrowserLauncher final : public BrowserLauncher {
 public:
  Status open(const std::string& address) override {
    if (failure) return fail(*failure);
    opened.push_back(address);
    return {};
  }

  std::optional<std::string> failure;  // set to make every hand-off fail
  std::vector<std::string> opened;
};

}  // namespace tovik::testing
