// AppConfig's reader and writers.
#include "lib/app_config.h"

#include <array>

#include "lib/backend_pin.h"

namespace tovik {
namespace {

RecordWriter writer(const AppConfig& config, const std::string& token) {
  RecordWriter out;
  out.field("serverUrl", config.server_url)
      .field("token", token)
      .field("paused", config.paused)
      .field("quietStart", config.quiet_start)
      .field("quietEnd", config.quiet_end);
  if (config.deletion_unconfirmed) out.field("deletionUnconfirmed", true);
  return out;
}

}  // namespace

AppConfig AppConfig::defaults() {
  // The built-in backend origin, fixed at build time.
  return AppConfig{std::string(builtin_backend_origin()), "", false, "23:00", "08:00"};
}

std::string AppConfig::body() const { return writer(*this, token).compact(); }

// The settings file never carries the session token.
std::string AppConfig::file_text() const { return writer(*this, "").pretty(); }

Result<AppConfig> AppConfig::deserialize(std::string_view text) {
  Result<JsonDoc> doc = parse_json(text);
  if (!doc) return doc.failure();
  return deserialize(doc->root());
}

Result<AppConfig> AppConfig::deserialize(const JsonNode& node) {
  AppConfig config = defaults();
  const std::array<RecordField, 6> fields{{
      {"serverUrl", [&](const JsonNode& n) { return read_into(n, config.server_url); }},
      {"token", [&](const JsonNode& n) { return read_into(n, config.token); }},
      {"paused", [&](const JsonNode& n) { return read_into(n, config.paused); }},
      {"quietStart", [&](const JsonNode& n) { return read_into(n, config.quiet_start); }},
      {"quietEnd", [&](const JsonNode& n) { return read_into(n, config.quiet_end); }},
      {"deletionUnconfirmed", [&](const JsonNode& n) { return read_into(n, config.deletion_unconfirmed); }},
  }};
  if (Status read = read_record(node, "AppConfig", fields, MissingFields::TakeDefaults); !read) {
    return read.failure();
  }
  return config;
}

}  // namespace tovik
