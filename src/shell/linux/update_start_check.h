// The start check of a newly unpacked program: it is run once with
// `--version`, without input or output, and must exit with status 0 within a
// short time limit. An archive whose program cannot run here (another
// platform's binary, missing libraries, a crash at start) is refused that way
// before it replaces the installed one. This is the Linux StartCheck that
// the program hands to the update installation (lib/update_install.h).
#pragma once

#include <chrono>
#include <filesystem>

#include "lib/result.h"

namespace tovik::shell {

// Fails with "the new program does not start: <reason>".
Status check_program_starts(const std::filesystem::path& program, std::chrono::milliseconds limit);

}  // namespace tovik::shell
