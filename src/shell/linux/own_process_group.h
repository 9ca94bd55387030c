// A program started with the hang-up ignored (`nohup tovik-desk &`) is
// meant to outlive its terminal, its web processes included. The web
// engine starts those with the hang-up at its default (GLib resets it), so
// the hang-up that the shell sends to the job's process group as the
// terminal goes would end them. Such a program therefore runs as a new
// process in a process group of its own, while the process the job started
// stays in the job: it ignores the hang-up as before, passes Ctrl+C and
// SIGTERM on to the program and ends as the program ends.
#pragma once

#include <filesystem>

namespace tovik::shell {

// Main thread, at start, before the program starts threads of its own.
// Returns at once when the hang-up is not ignored, or in the program run
// in its own group, or when that program could not be started (this one
// then runs in the job, as it was started). Otherwise starts `program`
// again with the same arguments and never returns. Not for a program
// started in another one's place, which is in its group already.
void run_in_own_process_group_if_hangup_ignored(const std::filesystem::path& program, char** argv);

}  // namespace tovik::shell
