// The descriptors and signals a started process gets.
#include "shell/linux/clean_start.h"

#include <signal.h>

namespace tovik::shell {
namespace {

sigset_t ignored_now() {
  sigset_t ignored;
  sigemptyset(&ignored);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) sigaddset(&ignored, signal);
  }
  return ignored;
}

// Read as the program loads, before any code of its own runs: the web
// engine and the libraries ignore signals of their own (SIGPIPE) later.
const sigset_t ignored_at_start = ignored_now();

}  // namespace

CleanStart::CleanStart() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  posix_spawnattr_init(&attributes_);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes_, &signals);
  sigfillset(&signals);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ignored_at_start, signal) == 1) sigdelset(&signals, signal);
  }
  posix_spawnattr_setsigdefault(&attributes_, &signals);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

CleanStart::~CleanStart() {
  posix_spawnattr_destroy(&attributes_);
  posix_spawn_file_actions_destroy(&actions_);
}

}  // namespace tovik::shell
