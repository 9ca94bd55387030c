// Handing an address to the user's default browser. The core opens pages
// only through this interface: the platform provides the real one
// (shell/linux/xdg_open_launcher.h), tests stand in for the browser.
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

}  // namespace tovik
