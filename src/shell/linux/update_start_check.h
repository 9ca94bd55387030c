// The start check of a newly unpacked program: it is run once with
// `--version`, without input, and must print the version it is installed as
// (one line) and exit with status 0 within a short time limit. An archive
// whose program cannot run here (another platform's binary, missing
// libraries, a crash at start) or is another version than the signature
// names is refused that way before it replaces the installed one. This is the Linux StartCheck that
// the program hands to the update installation (lib/update_install.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace tovik::shell {

// Fails with "the new program does not start: <reason>", or "the new program
// is not version <version>: ..." when it prints anything else.
Status check_program_starts(const std::filesystem::path& program, std::string_view version,
                            std::chrono::milliseconds limit);

}  // namespace tovik::shell
