// Installing a verified update archive on Linux: the tar.gz is unpacked into
// a fresh directory beside the installed program's directory, checked to hold
// the program, and switched in by one atomic exchange of the two directories.
// Until that exchange the installed version stays untouched; any failure
// before it removes the unpacked copy and leaves the installation as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

struct InstallTarget {
  std::filesystem::path directory;  // the installed program's directory
  std::string executable;           // the program's file name inside it
};

// The directory and file name of the running program (/proc/self/exe).
Result<InstallTarget> running_install_target();

// Unpacks `archive` (gzip-compressed tar of regular files and directories,
// paths relative to the program's directory) and replaces the installed
// directory with it. Fails with the reason; the installation is unchanged then.
Status install_archive(std::string_view archive, const InstallTarget& target);

}  // namespace tovik
