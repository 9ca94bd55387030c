// The backend gateway: the main page's backend calls, forwarded over the
// core's own HTTPS client so that they do not depend on the backend's
// cross-origin rules. It knows nothing of the endpoints and keeps no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/commands.h"
#include "lib/json.h"
#include "lib/result.h"

namespace tovik {

struct ApiRequestArgs {
  std::string method;
  std::string path;
  std::string base_url;
  std::optional<std::string> token;
  std::optional<Json> body;
};

// Counted from the start of connecting until the last byte of the body.
inline constexpr std::chrono::milliseconds kGatewayTimeLimit = std::chrono::seconds(12);

// The backend's reply, whatever its status, once its body is one JSON value.
struct ApiReply {
  std::uint16_t status = 0;
  Json body;

  // {"status":…,"body":…}, compact, fields in this order.
  std::string serialize() const;
};

// Checks the call, sends it with a new client limited to `time_limit`, and
// answers the reply or one failure text.
Result<ApiReply> request_backend(const ApiRequestArgs& args,
                                 std::chrono::milliseconds time_limit = kGatewayTimeLimit);

// The `api_request` command body: request_backend with the 12 s limit,
// answered as the ApiReply's JSON text.
Result<std::string> api_request(ApiRequestArgs args);

// The row of `api_request` with this body (tests stand in for it).
CommandTable gateway_commands(std::function<Result<std::string>(ApiRequestArgs)> api_request = tovik::api_request);

}  // namespace tovik
