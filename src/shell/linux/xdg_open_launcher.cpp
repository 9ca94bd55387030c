// Started with posix_spawnp and reaped on a thread of its own.
#include "shell/linux/xdg_open_launcher.h"

#include "shell/linux/clean_start.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tovik::shell {

Status XdgOpenLauncher::open(const std::string& address) {
  // Started directly, never through a shell, so no character of the address
  // can become part of a command.
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  CleanStart clean;
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), clean.actions(), clean.attributes(), argv, environ);
  if (error != 0) return fail(std::system_category().message(error));
  // Nobody reads its exit status, but it must be collected, or every
  // hand-off would leave a defunct process behind until the program ends.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tovik::shell
