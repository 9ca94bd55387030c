// posix_spawn with an environment block of its own.
#include "shell/linux/program_start.h"

#include "shell/linux/clean_start.h"
#include "shell/linux/program_path.h"

#include <spawn.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

extern char** environ;

namespace tovik::shell {
namespace {

// Takes the text before the first '='; an entry with no '=' is its own name, so "A" and "A=1"
// share the name A.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Result<pid_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& added) {
  const std::string path = program.string();
  std::vector<char*> environment;
  // An inherited entry is dropped when an added entry has the same name, so the added value wins:
  // with HOME=/a inherited and HOME=/b added, only HOME=/b reaches the child.
  for (char** entry = environ; entry && *entry; ++entry) {
    const bool replaced = std::any_of(added.begin(), added.end(),
                                      [&](const std::string& a) { return name_of(a) == name_of(*entry); });
    if (!replaced) environment.push_back(*entry);
  }
  // These pointers point into `added`, which lives through the posix_spawn call below.
  for (const std::string& entry : added) environment.push_back(const_cast<char*>(entry.c_str()));
  environment.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  CleanStart clean;
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), clean.actions(), clean.attributes(), argv, environment.data());
  if (error != 0) return fail("cannot start " + path + ": " + std::system_category().message(error));
  return pid;
}

Result<pid_t> start_running_program(const std::vector<std::string>& added) {
  constexpr const char* kLink = "/proc/self/exe";
  // If the path cannot be resolved, or starting from it fails, the link is tried instead, so any
  // failure returned is the link's.
  if (auto here = running_program_path()) {
    Result<pid_t> started = start_program(*here, added);
    if (started) return started;
  }
  return start_program(kLink, added);
}

std::optional<std::string> take_from_environment(const char* name) {
  const char* found = std::getenv(name);
  if (!found) return std::nullopt;
  std::string value = found;
  // The value is copied first because the pointer from getenv may not stay valid once the variable
  // is removed.
  unsetenv(name);
  return value;
}

}  // namespace tovik::shell
