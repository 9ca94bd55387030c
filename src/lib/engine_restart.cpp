// The restart state and its bound.
#include "lib/engine_restart.h"

#include <algorithm>
#include <charconv>

namespace tovik {
namespace {

// Empty text gives no parts; otherwise there is one part more than there are separators, with
// empty pieces kept: "a,,b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The whole part must be a non-negative decimal, so "", "12x" and "-3" are all rejected.
std::optional<std::int64_t> read_moment(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string restart_stopped_line(std::string_view body) { return "Tovik：" + std::string(body); }

bool RestartState::shows(std::string_view label) const {
  return std::find(shown_windows.begin(), shown_windows.end(), label) != shown_windows.end();
}

std::string write_restart_state(const RestartState& state) {
  std::string text;
  for (std::size_t i = 0; i < state.restarted_at.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(state.restarted_at[i]);
  }
  text += ';';
  for (std::size_t i = 0; i < state.shown_windows.size(); ++i) {
    if (i) text += ',';
    text += state.shown_windows[i];
  }
  return text;
}

RestartState read_restart_state(std::string_view text) {
  const std::size_t split_at = text.find(';');
  // Without a ';' the text is malformed and reads as the empty state.
  if (split_at == std::string_view::npos) return {};
  RestartState state;
  for (std::string_view part : split(text.substr(0, split_at), ',')) {
    const std::optional<std::int64_t> moment = read_moment(part);
    // One unreadable moment discards the whole state, labels included.
    if (!moment) return {};
    state.restarted_at.push_back(*moment);
  }
  for (std::string_view label : split(text.substr(split_at + 1), ',')) {
    // Text after the first ';' may hold further ';', which make the whole state unreadable.
    if (label.empty() || label.find(';') != std::string_view::npos) return {};
    state.shown_windows.emplace_back(label);
  }
  return state;
}

std::optional<NextRestart> next_restart(const RestartState& earlier, std::int64_t now) {
  NextRestart next{{}, 0};
  // Only the starts within the window count; a moment from the future (a
  // clock that is not the one we think) counts as now.
  for (std::int64_t moment : earlier.restarted_at) {
    // Starts older than ten minutes drop out, so a program that ran the whole window counts
    // afresh.
    if (now - moment < kRestartWindowMicroseconds) next.state.restarted_at.push_back(std::min(moment, now));
  }
  // With three counted starts the bound is spent: no restart.
  if (static_cast<int>(next.state.restarted_at.size()) >= kRestartLimit) return std::nullopt;
  if (!next.state.restarted_at.empty()) {
    const std::int64_t since = now - next.state.restarted_at.back();
    // Example: a last start 2 s ago gives a wait of 3 s to reach the 5 s gap.
    if (since < kRestartGapMicroseconds) next.wait_microseconds = kRestartGapMicroseconds - since;
  }
  // The moment stored is the planned start, `now` plus the wait, not the time of this decision.
  next.state.restarted_at.push_back(now + next.wait_microseconds);
  return next;
}

}  // namespace tovik
