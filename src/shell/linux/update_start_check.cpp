// Runs the program in a process group of its own, waits on a pidfd with the
// time limit, and kills the whole group afterwards, so that nothing it
// started outlives the check.
#include "shell/linux/update_start_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace tovik::shell {
namespace {

Failure not_started(const std::string& reason) { return fail("the new program does not start: " + reason); }

std::string seconds_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits until the child has ended (it stays a zombie, so its process group
// cannot be reused yet); false when the limit passed first.
bool wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
  // Through syscall: this glibc's header declares pidfd_open for C only.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd watch{fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0) ended = true;
    else if (ready == 0 || errno != EINTR) break;
  }
  ::close(fd);
  return ended;
}

}  // namespace

Status check_program_starts(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::string path = program.string();
  char version_flag[] = "--version";
  char* argv[] = {path.data(), version_flag, nullptr};
  pid_t pid = 0;
  int started = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return not_started(std::strerror(started));

  bool ended = wait_for_end(pid, limit);
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return not_started("no answer to --version within " + seconds_text(limit));
  if (WIFSIGNALED(status)) return not_started("ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) return not_started("--version exited with status " + std::to_string(WEXITSTATUS(status)));
  return {};
}

}  // namespace tovik::shell
