// The end signals through a flag and a pipe to a thread of their own.
#include "shell/gtk/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

namespace tovik::shell::gtk {
namespace {

std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  signalled = true;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  (void)!write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void read_wake_ups(std::function<void()> quit) {
  char byte;
  for (;;) {
    const ssize_t got = read(wake_pipe[0], &byte, 1);
    if (got > 0) quit();
    else if (got == 0 || errno != EINTR) return;
  }
}

}  // namespace

void quit_on_end_signals(std::function<void()> quit) {
  if (wake_pipe[0] >= 0 || pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
  // Runs for the life of the process.
  std::thread(read_wake_ups, std::move(quit)).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool end_signalled() { return signalled; }

}  // namespace tovik::shell::gtk
