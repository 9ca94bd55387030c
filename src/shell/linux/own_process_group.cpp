// The process that stays in the terminal's job, and the program it starts
// in a process group of its own.
#include "shell/linux/own_process_group.h"

#include "shell/linux/program_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tovik::shell {
namespace {

// Set in the environment of the program run in its own group, which takes
// it out at once.
constexpr const char* kOwnGroupVariable = "TOVIK_OWN_PROCESS_GROUP";
constexpr int kPassedOn[] = {SIGINT, SIGTERM};

volatile pid_t program_pid = 0;

void pass_on(int signal) {
  if (program_pid > 0) kill(program_pid, signal);
}

bool ignored(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

void run_in_own_process_group_if_hangup_ignored(const std::filesystem::path& program, char** argv) {
  if (take_from_environment(kOwnGroupVariable)) return;
  if (!ignored(SIGHUP)) return;
  // Held until the program's pid is known, so that none is lost meanwhile;
  // the program itself starts with the mask this one started with.
  sigset_t passed, before;
  sigemptyset(&passed);
  for (int signal : kPassedOn) sigaddset(&passed, signal);
  sigprocmask(SIG_BLOCK, &passed, &before);
  struct sigaction action {};
  action.sa_handler = pass_on;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kPassedOn) {
    if (!ignored(signal)) sigaction(signal, &action, nullptr);
  }

  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.push_back(*entry);
  std::string marker = std::string(kOwnGroupVariable) + "=1";
  environment.push_back(marker.data());
  environment.push_back(nullptr);
  // Standard streams and every descriptor it was started with go along:
  // it is the program that was started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const std::string path = program.string();
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environment.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    for (int signal : kPassedOn) {
      if (!ignored(signal)) ::signal(signal, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  program_pid = pid;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) std::_Exit(1);
  }
  end_as(status);
}

}  // namespace tovik::shell
