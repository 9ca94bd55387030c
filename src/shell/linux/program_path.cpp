/*
 * Finds the running executable's path by reading the /proc/self/exe link, and turns a read error
 * into a failure carrying its reason.
 */
#include "shell/linux/program_path.h"

#include <system_error>

namespace tovik::shell {

Result<std::filesystem::path> running_program_path() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  return program;
}

}  // namespace tovik::shell
