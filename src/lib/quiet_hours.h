// The daily quiet hours that hold deliveries back.
#pragma once

#include <string_view>

#include "lib/app_config.h"

namespace tovik {

// Exactly "HH:MM", hour 00 to 23, minute 00 to 59.
bool valid_quiet_time(std::string_view text);
// Whether the quiet hours of `config` hold at the local time `now_hhmm`
// ("HH:MM"): the start minute is quiet, the end minute is not, and malformed
// or equal ends are never quiet.
bool quiet_at(const AppConfig& config, std::string_view now_hhmm);
// quiet_at with the local wall-clock time, read at every call.
bool quiet_now(const AppConfig& config);

}  // namespace tovik
