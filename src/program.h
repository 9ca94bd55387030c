// The program's parts as `main` hands them to `run`: the built-in
// configuration, the set-up parts and the command table.
#pragma once

#include <filesystem>

#include "lib/result.h"
#include "lib/startup.h"

namespace tovik {

// `program` is the running program's path as the shell read it at start;
// without it the set-up step fails with its reason.
Program make_program(Result<std::filesystem::path> program);

}  // namespace tovik
