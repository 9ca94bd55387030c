// The end signals through a flag and a pipe to the main loop.
#include "shell/gtk/end_signals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
  (void)!write(wake_pipe[1], &byte, 1);
  errno = saved;
}

gboolean on_wake(gint fd, GIOCondition, gpointer quit) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  (*static_cast<std::function<void()>*>(quit))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_end_signals(std::function<void()> quit) {
  if (wake_pipe[0] >= 0 || pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Kept for the life of the process, like the source that calls it.
  g_unix_fd_add(wake_pipe[0], G_IO_IN, on_wake, new std::function<void()>(std::move(quit)));
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool end_signalled() { return signalled; }

}  // namespace tovik::shell::gtk
