// When the web engine gives up the whole process. On some failures of its
// own the engine writes a fatal log and GLib ends the process once the log
// is written, whatever a handler does: among them a web process that dies
// before it has reported itself to the engine's launcher (the overlay's
// page gets a new one for every visit). From there the program cannot go
// on, so it starts again instead: a line on screen was not confirmed, so
// the new program is handed it again, as after any lost visit.
#pragma once

#include <functional>

namespace tovik::shell::gtk {

// Installs the program's log writer (once per process, from the main
// thread before the loop runs). On a fatal error it writes the log as
// ever, then calls `start_again` on another thread, which must end the
// process (the thread that logged waits meanwhile). Should `start_again`
// return, the process ends as the engine meant it to. In test builds
// (TOVIK_TEST_HOOKS) the action "fail-as-the-engine" of the program's
// application on the session bus raises such a fatal error on the main
// loop.
void contain_engine_failures(std::function<void()> start_again);

}  // namespace tovik::shell::gtk
