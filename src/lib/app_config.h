// The user's settings record and its two written forms: the compact answer
// the main page receives (token included) and the settings file's pretty
// text (token always empty).
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace tovik {

struct AppConfig {
  std::string server_url;
  std::string token;
  bool paused = false;
  std::string quiet_start;
  std::string quiet_end;
  // A deletion of this account was sent and its outcome never confirmed:
  // a later refusal of the key means the account is likely gone. Written
  // only while set.
  bool deletion_unconfirmed = false;

  static AppConfig defaults();
  std::string body() const;       // compact, token included
  std::string file_text() const;  // pretty, token always ""
  // Missing fields take the defaults; texts are not checked for content.
  static Result<AppConfig> deserialize(std::string_view text);
  static Result<AppConfig> deserialize(const JsonNode& node);

  bool operator==(const AppConfig&) const = default;
};

}  // namespace tovik
