// The signals that ask a program to end (SIGTERM when the desktop session
// logs out, SIGINT from a terminal, SIGHUP when the terminal goes): each
// ends the program the orderly way, as a request to quit does. The signal
// only wakes the main loop (GLib's signal sources); all work runs there.
#pragma once

#include <functional>

namespace tovik::shell::gtk {

// Main thread, once. `quit` runs on the main loop for every such signal.
void quit_on_end_signals(std::function<void()> quit);

}  // namespace tovik::shell::gtk
