// Starting again after the web engine gave up the process: what one program
// hands the next (the moments of the recent starts again and the windows
// that were showing) and the bound that stops an engine failing at every
// start from restarting without end. The moments are monotonic microseconds,
// a clock all processes of the machine share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The new program finds the state in its environment under this name and
// takes it out at once, so that nothing it starts inherits it.
inline constexpr const char* kRestartStateVariable = "TOVIK_RESTART_STATE";

// At most this many starts again within the window; a program that ran the
// whole window since its last start again counts afresh.
inline constexpr int kRestartLimit = 3;
inline constexpr std::int64_t kRestartWindowMicroseconds = 10LL * 60 * 1000 * 1000;
// A start again comes at least this long after the one before it.
inline constexpr std::int64_t kRestartGapMicroseconds = 5LL * 1000 * 1000;

// The status of a program that ended instead of starting again.
inline constexpr int kRestartStoppedStatus = 1;

// Said once, on standard error and in a desktop notification, when the
// program ends instead of starting again.
inline constexpr const char* kRestartStoppedNoticeId = "restart-stopped";
inline constexpr const char* kRestartStoppedTitle = "Tovik已退出";
inline constexpr const char* kRestartsSpentBody =
    "网页引擎接连出错，Tovik在10分钟内已自动重启3次，这次不再重启。请稍后再次启动Tovik。";
inline constexpr const char* kRestartFailedBody = "网页引擎出错后，Tovik没能自动重启。请再次启动Tovik。";
// The standard-error line: "Tovik：" and the body.
std::string restart_stopped_line(std::string_view body);

struct RestartState {
  // The recent starts again, oldest first.
  std::vector<std::int64_t> restarted_at;
  // Labels of the windows that were showing when the engine gave up.
  std::vector<std::string> shown_windows;

  bool shows(std::string_view label) const;
  bool operator==(const RestartState&) const = default;
};

// "<moment>,<moment>;<label>,<label>". Labels hold no ',' or ';'.
std::string write_restart_state(const RestartState& state);
// Anything malformed reads as no earlier start again, all windows hidden:
// the program then starts quietly and counts from here.
RestartState read_restart_state(std::string_view text);

struct NextRestart {
  RestartState state;            // to hand to the new program (windows not yet filled in)
  std::int64_t wait_microseconds;  // before it is started
};

// The start again after `earlier` at `now`, or none when the bound is spent.
std::optional<NextRestart> next_restart(const RestartState& earlier, std::int64_t now);

}  // namespace tovik
