// The signals that ask a program to end (SIGTERM when the desktop session
// logs out, SIGINT from a terminal, SIGHUP when the terminal goes): each
// ends the program the orderly way, as a request to quit does. The handler
// only sets a flag and wakes the main loop through a pipe; all work runs
// there.
#pragma once

#include <functional>

namespace tovik::shell::gtk {

// Main thread, once. `quit` runs on the main loop for every such signal.
void quit_on_end_signals(std::function<void()> quit);

// Whether such a signal came; any thread. Read where the main loop may be
// held up, as while starting again after the engine gave up.
bool end_signalled();

}  // namespace tovik::shell::gtk
