// What the program's start-up needs of a shell implementation: build the
// application with the core's handlers, then run its event loop.
#pragma once

#include <memory>
#include <string>

#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {
struct BuiltInConfig;
}

namespace tovik::shell {

class Backend {
 public:
  virtual ~Backend() = default;
  // Builds the application from the built-in configuration; a failure is
  // the shell's description of what went wrong.
  virtual Status build(const BuiltInConfig& config, Handlers handlers) = 0;
  // Runs the event loop on this (the main) thread. When the loop is ready it
  // creates the configured windows in order and calls the set-up handler
  // (see run_setup). Returns the status the process ends with, or ends
  // the process with it.
  virtual int run() = 0;
  // Whether this process was started in the place of an earlier one of the
  // same run of the user's (after the web engine gave that one up): what the
  // run says once has been said.
  virtual bool started_again() const { return false; }
};

inline constexpr int kStartupFailureStatus = 101;

// The shell's start-up report for a window that could not be made or a
// set-up step that failed; written to standard error before exiting 101.
inline std::string window_failure_report(const std::string& description) {
  return "Failed to setup app: " + description;
}
inline std::string setup_failure_report(const std::string& message) {
  return window_failure_report("error encountered during setup hook: " + message);
}

}  // namespace tovik::shell
