// Handing an address to the user's default browser. The core opens pages
// only through this interface, so tests can stand in for the browser.
#pragma once

#include <string>

#include "lib/result.h"

namespace tovik {

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Starts the hand-off and returns without waiting for the browser; fails
  // with the operating system's error text when it cannot be started.
  virtual Status open(const std::string& address) = 0;
};

// The desktop's own opener: `xdg-open` found on the search path, with the
// address as its one argument and the program's standard streams.
class XdgOpenLauncher final : public BrowserLauncher {
 public:
  Status open(const std::string& address) override;
};

}  // namespace tovik
