// Quiet hours: the time rule and the quiet test at given local times.
#include "lib/quiet_hours.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

TEST(QuietHoursTest, ValidQuietTimeIsExactlyHhColonMm) {
  for (const char* valid : {"00:00", "23:59", "08:00", "12:30"}) EXPECT_TRUE(valid_quiet_time(valid)) << valid;
  for (const char* invalid : {"24:00", "7:30", "07:60", "07-30", "", "07:3", "07:300", "+7:30", " 7:30", "07:30 ",
                              "07:30:00", "ab:cd", "0x:10", "23:5a", "\xEF\xBC\x90" "7:30"}) {
    EXPECT_FALSE(valid_quiet_time(invalid)) << invalid;
  }
}

struct QuietCase {
  const char* start;
  const char* end;
  const char* now;
  bool quiet;
};

TEST(QuietHoursTest, QuietAtFollowsTheDailyWindow) {
  const QuietCase cases[] = {
      // Spanning midnight (the defaults).
      {"23:00", "08:00", "23:00", true},
      {"23:00", "08:00", "00:30", true},
      {"23:00", "08:00", "07:59", true},
      {"23:00", "08:00", "08:00", false},
      {"23:00", "08:00", "22:59", false},
      {"23:00", "08:00", "12:00", false},
      // Within one day.
      {"08:00", "23:00", "08:00", true},
      {"08:00", "23:00", "22:59", true},
      {"08:00", "23:00", "23:00", false},
      {"08:00", "23:00", "07:59", false},
      // Equal ends are never quiet.
      {"12:00", "12:00", "12:00", false},
      {"12:00", "12:00", "00:00", false},
      // Malformed ends are never quiet, whatever the time.
      {"24:00", "08:00", "23:30", false},
      {"7:30", "08:00", "07:45", false},
      {"07:00", "07:60", "07:30", false},
      {"07-30", "23:00", "12:00", false},
      {"00:00", "", "12:00", false},
  };
  for (const QuietCase& c : cases) {
    AppConfig config = AppConfig::defaults();
    config.quiet_start = c.start;
    config.quiet_end = c.end;
    EXPECT_EQ(quiet_at(config, c.now), c.quiet) << c.start << "-" << c.end << " at " << c.now;
  }
}

TEST(QuietHoursTest, QuietNowUsesTheLocalClock) {
  AppConfig always = AppConfig::defaults();
  always.quiet_start = "00:00";
  always.quiet_end = "23:59";
  AppConfig last_minute = always;
  last_minute.quiet_start = "23:59";
  last_minute.quiet_end = "00:00";
  // Exactly one of the two windows covers any minute of the day; a second
  // try covers the clock passing 23:59 between the two readings.
  bool exactly_one = false;
  for (int attempt = 0; attempt < 2 && !exactly_one; ++attempt) {
    exactly_one = quiet_now(always) != quiet_now(last_minute);
  }
  EXPECT_TRUE(exactly_one);
  AppConfig equal = always;
  equal.quiet_end = "00:00";
  EXPECT_FALSE(quiet_now(equal));
}

}  // namespace
}  // namespace tovik
