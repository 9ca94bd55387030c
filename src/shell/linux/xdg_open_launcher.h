// The browser hand-off on Linux: the desktop's own opener, `xdg-open` found
// on the search path, with the address as its one argument and the
// program's standard streams.
#pragma once

#include <string>

#include "lib/browser_launcher.h"

namespace tovik::shell {

class XdgOpenLauncher final : public BrowserLauncher {
 public:
  Status open(const std::string& address) override;
};

}  // namespace tovik::shell
