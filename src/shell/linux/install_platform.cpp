// renameat2 with RENAME_EXCHANGE, and the two pieces handed together.
#include "shell/linux/install_platform.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/linux/update_start_check.h"

namespace tovik::shell {

Status exchange_directories(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(std::string("cannot switch to the new version: ") + std::strerror(errno));
  return {};
}

InstallPlatform linux_install_platform() { return {check_program_starts, exchange_directories}; }

}  // namespace tovik::shell
