// The Linux side of an update installation (lib/update_install.h): the new
// program's start check (update_start_check.h), the exchange of the
// unpacked and the installed directory by renameat2, which swaps two
// directories in one step, so that no moment exists without a program, the
// kernel's mark of a mount point, and the install lock by flock.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/result.h"
#include "lib/update_install.h"

namespace tovik::shell {

// Fails with "cannot switch to the new version: <reason>".
Status exchange_directories(const std::filesystem::path& a, const std::filesystem::path& b);

bool is_mount_point(const std::filesystem::path& directory);

// flock on the file opened for reading and writing (made 0644 when missing),
// which NFS, where flock becomes a byte-range lock, requires.
Result<std::unique_ptr<HeldFileLock>> lock_file(const std::filesystem::path& file);

InstallPlatform linux_install_platform();

}  // namespace tovik::shell
