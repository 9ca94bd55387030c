// The labels of the program's two windows, as the shell looks them up and
// as the command rows check the calling window.
#pragma once

namespace tovik {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kBimoWindow = "bimo";

}  // namespace tovik
