/*
 * Checks the restart bookkeeping. The state survives a write and read, and malformed text reads as
 * an empty state. next_restart allows a start only while fewer than three earlier starts lie
 * within ten minutes, spacing it five seconds after the last start and clearing the shown windows.
 */
#include "lib/engine_restart.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Times are microseconds, the unit of wait_microseconds.
constexpr std::int64_t kSecond = 1000 * 1000;
constexpr std::int64_t kMinute = 60 * kSecond;

TEST(EngineRestart, StateReadsBackAsWritten) {
  const RestartState state{{5 * kSecond, 7 * kMinute}, {"main", "bimo"}};
  EXPECT_EQ(read_restart_state(write_restart_state(state)), state);
  EXPECT_EQ(read_restart_state(write_restart_state(RestartState{})), RestartState{});
}

TEST(EngineRestart, MalformedStateReadsAsNothing) {
  for (const char* text : {"", "12", "x;main", "1,,2;main", "-3;main", "1;main,,bimo", "99999999999999999999;"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_restart_state(text), RestartState{});
  }
}

TEST(EngineRestart, BoundCountsTheStartsWithinTenMinutes) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> earlier;
    std::int64_t now;
    bool restarts;
    std::int64_t wait;
  };
  // An hour in, so every earlier start listed stays positive, as the reader rejects negatives.
  const std::int64_t t = 60 * kMinute;
  // A start exactly ten minutes old is outside the window. A start two seconds back gives a wait
  // of 3 s, keeping starts 5 s apart.
  const Case cases[] = {
      {"first failure", {}, t, true, 0},
      {"third start within the window", {t - 9 * kMinute, t - 5 * kMinute}, t, true, 0},
      {"fourth within the window", {t - 9 * kMinute, t - 5 * kMinute, t - kMinute}, t, false, 0},
      {"the oldest has left the window", {t - 10 * kMinute, t - 5 * kMinute, t - kMinute}, t, true, 0},
      {"ran ten minutes since the last", {t - 12 * kMinute, t - 11 * kMinute, t - 10 * kMinute}, t, true, 0},
      {"close behind the last start waits out the gap", {t - 2 * kSecond}, t, true, 3 * kSecond},
      {"a moment from the future counts as now", {t + kMinute}, t, true, 5 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NextRestart> next = next_restart(RestartState{c.earlier, {"main"}}, c.now);
    ASSERT_EQ(next.has_value(), c.restarts);
    if (!next) continue;
    EXPECT_EQ(next->wait_microseconds, c.wait);
    // The start is recorded when it will happen, now plus the wait.
    EXPECT_EQ(next->state.restarted_at.back(), c.now + c.wait);
    EXPECT_TRUE(next->state.shown_windows.empty());
  }
}

}  // namespace
}  // namespace tovik
