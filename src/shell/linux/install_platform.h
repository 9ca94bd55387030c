// The Linux side of an update installation (lib/update_install.h): the new
// program's start check (update_start_check.h) and the exchange of the
// unpacked and the installed directory by renameat2, which swaps two
// directories in one step, so that no moment exists without a program.
#pragma once

#include <filesystem>

#include "lib/result.h"
#include "lib/update_install.h"

namespace tovik::shell {

// Fails with "cannot switch to the new version: <reason>".
Status exchange_directories(const std::filesystem::path& a, const std::filesystem::path& b);

InstallPlatform linux_install_platform();

}  // namespace tovik::shell
