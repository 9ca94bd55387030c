// The signals that ask a program to end (SIGTERM when the desktop session
// logs out, SIGINT from a terminal, SIGHUP when the terminal goes): each
// ends the program the orderly way, as a request to quit does. One that was
// ignored when the program started (`nohup`, a script's background job)
// stays ignored. The handler only sets a flag and writes to a pipe; a thread
// of its own reads the pipe and asks the program to quit, so that a signal
// is heard also while the main loop is held up (starting again after the
// engine gave up).
#pragma once

#include <functional>

namespace tovik::shell::gtk {

// Main thread, once. `quit` runs on the reading thread for every such
// signal.
void quit_on_end_signals(std::function<void()> quit);

// Whether such a signal came; any thread. Set in the handler itself, so it
// holds from the signal on, before `quit` has run.
bool end_signalled();

}  // namespace tovik::shell::gtk
