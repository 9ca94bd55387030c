// The program's command line: nothing starts the program (or brings the
// running one forward), `--version` and `--help` answer and end, `--quit`
// ends the running program. Anything else is refused with a hint.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

enum class LaunchMode { Start, Version, Help, Quit };

inline constexpr const char* kNotRunningText = "Tovik没有在运行";
inline constexpr const char* kQuitFailedText = "无法让正在运行的Tovik退出：";
inline constexpr int kUsageErrorStatus = 2;

// The arguments after the program's name.
Result<LaunchMode> read_command_line(std::span<const std::string_view> arguments, std::string_view program);

// The text of `--help`, with the launcher's name.
std::string usage_text(std::string_view program);

}  // namespace tovik
