// The running program's own path on Linux. The program reads it once at
// start and hands it to the update's installation and restart: an
// installed update swaps the program's directory, after which
// /proc/self/exe names the old, deleted file.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace tovik::shell {

// Fails with "cannot find the running program: <reason>".
Result<std::filesystem::path> running_program_path();

}  // namespace tovik::shell
