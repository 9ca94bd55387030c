// Runs the program in a process group of its own with its output on a pipe,
// reads that pipe while waiting on a pidfd with the time limit, and kills the
// whole group afterwards, so that nothing it started outlives the check.
#include "shell/linux/update_start_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// More than a version line is never needed; the rest is read and dropped so
// that a chatty program cannot block on a full pipe.
constexpr std::size_t kMaxOutput = 256;

struct Answer {
  bool ended = false;
  std::string output;
};

void keep(Answer& answer, const char* data, ssize_t length) {
  const std::size_t room = kMaxOutput - std::min(kMaxOutput, answer.output.size());
  answer.output.append(data, std::min(room, static_cast<std::size_t>(length)));
}

// Reads the child's output until it has ended (it stays a zombie, so its
// process group cannot be reused yet) or the limit has passed.
Answer wait_for_answer(pid_t pid, int output, std::chrono::milliseconds limit) {
  Answer answer;
  // Through syscall: this glibc's header declares pidfd_open for C only.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return answer;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  bool reading = true;
  while (!answer.ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd watch[2] = {{fd, POLLIN, 0}, {output, POLLIN, 0}};
    int ready = ::poll(watch, reading ? 2 : 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (reading && (watch[1].revents & (POLLIN | POLLHUP)) != 0) {
      ssize_t got = ::read(output, buffer, sizeof buffer);
      if (got > 0) keep(answer, buffer, got);
      else if (got == 0 || errno != EINTR) reading = false;
    }
    if ((watch[0].revents & POLLIN) != 0) answer.ended = true;
  }
  ::close(fd);
  // What the program wrote before it ended is in the pipe; a process it left
  // behind may hold the pipe open, so only what is there now is read.
  if (answer.ended && reading && ::fcntl(output, F_SETFL, O_NONBLOCK) == 0) {
    ssize_t got;
    while ((got = ::read(output, buffer, sizeof buffer)) > 0) keep(answer, buffer, got);
  }
  return answer;
}

// The output as a short line of visible text for the failure message.
std::string shown(std::string_view output) {
  std::string text;
  for (char c : output.substr(0, 64)) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return "\"" + text + (output.size() > 64 ? "\"…" : "\"");
}

}  // namespace

Status check_program_starts(const std::filesystem::path& program, std::string_view version,
                            std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return not_started(std::string("no pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of the running program, also what a library opened without
  // close-on-exec, reaches the program on trial.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::string path = program.string();
  char version_flag[] = "--version";
  char* argv[] = {path.data(), version_flag, nullptr};
  pid_t pid = 0;
  int started = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (started != 0) {
    ::close(pipe_fds[0]);
    return not_started(std::strerror(started));
  }

  Answer answer = wait_for_answer(pid, pipe_fds[0], limit);
  ::close(pipe_fds[0]);
  const bool ended = answer.ended;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return not_started("no answer to --version within " + seconds_text(limit));
  if (WIFSIGNALED(status)) return not_started("ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) return not_started("--version exited with status " + std::to_string(WEXITSTATUS(status)));
  std::string_view printed = answer.output;
  if (printed.ends_with('\n')) printed.remove_suffix(1);
  if (printed != version)
    return fail("the new program is not version " + std::string(version) + ": its --version printed " + shown(printed));
  return {};
}

}  // namespace tovik::shell
