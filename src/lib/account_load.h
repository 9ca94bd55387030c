// AccountLoad: what the start-up load of the settings and the credential
// yields to the set-up step.
#pragma once

#include <optional>
#include <string>

#include "lib/app_config.h"

namespace tovik {

// The settings, and the block message when anything stood in the way (then
// the settings are the defaults).
struct AccountLoad {
  AppConfig config;
  std::optional<std::string> block;
};

}  // namespace tovik
