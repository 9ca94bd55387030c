// Starting the program anew on Linux, and what the new program is handed:
// variables added to a copy of the environment for the new process alone
// (this process's own environment is not changed while threads that may
// read it run), which the new program takes out of its environment as it
// starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace tovik::shell {

// Starts `program` with no arguments and this process's environment, in
// which the `added` "NAME=value" entries replace any of the same names, and
// with what clean_start.h gives (standard streams, signals as this program
// found them). Answers its process id; it is not waited for: this process
// ends soon after. Fails with "cannot start <program>: <reason>".
Result<pid_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& added);

// Starts the executable this process runs, wherever it is now: the path
// the kernel's link to it names (its folder may have been renamed or moved
// since the start), or the link itself when that path is gone, which
// starts the same file under a less telling process name.
Result<pid_t> start_running_program(const std::vector<std::string>& added);

// Reads and removes `name` from this process's environment. Only at start,
// before the program starts threads of its own: the environment is not safe
// to change while another thread may read it. (The web engine's memory
// scavenger, started as its library loads, runs already, but reads none.)
std::optional<std::string> take_from_environment(const char* name);

}  // namespace tovik::shell
