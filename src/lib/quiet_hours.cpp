// Quiet hours: the time rule and the test against the local clock.
#include "lib/quiet_hours.h"

#include <ctime>

namespace tovik {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool valid_quiet_time(std::string_view text) {
  if (text.size() != 5 || !digit(text[0]) || !digit(text[1]) || text[2] != ':' || !digit(text[3]) ||
      !digit(text[4])) {
    return false;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  return hour <= 23 && minute <= 59;
}

bool quiet_at(const AppConfig& config, std::string_view now_hhmm) {
  const std::string_view start = config.quiet_start;
  const std::string_view end = config.quiet_end;
  if (!valid_quiet_time(start) || !valid_quiet_time(end)) return false;
  // For valid times the text order is the order of the times of day.
  if (start == end) return false;
  if (start < end) return start <= now_hhmm && now_hhmm < end;
  return now_hhmm >= start || now_hhmm < end;  // the quiet hours span midnight
}

bool quiet_now(const AppConfig& config) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[6] = {};
  // Without a readable clock nothing is held back, as with malformed hours.
  if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%H:%M", &local) != 5) {
    return false;
  }
  return quiet_at(config, std::string_view(text, 5));
}

}  // namespace tovik
