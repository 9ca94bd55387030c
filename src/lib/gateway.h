// The backend gateway: the main page's backend calls, forwarded over the
// core's own HTTPS client so that they do not depend on the backend's
// cross-origin rules. It keeps its clients, with their connections, between
// calls, and knows of the endpoints only how long their replies may be.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/commands.h"
#include "lib/http_client_pool.h"
#include "lib/json.h"
#include "lib/memory_give_back.h"
#include "lib/result.h"

namespace tovik {

struct ApiRequestArgs {
  std::string method;
  std::string path;
  std::string base_url;
  std::optional<std::string> token;
  std::optional<Json> body;
};

// The failures of a call that got no reply head. The page tells them apart:
// only the first is sure that the backend never read the call.
inline constexpr char kGatewaySendFailedPrefix[] = "云端连接失败：";
inline constexpr char kGatewayNoReplyPrefix[] = "云端没有答复：";

// Counted from the start of connecting until the last byte of the body.
inline constexpr std::chrono::milliseconds kGatewayTimeLimit = std::chrono::seconds(12);

// The backend's reply, whatever its status, once its body is one JSON value.
struct ApiReply {
  std::uint16_t status = 0;
  // The body's value as the JSON writer writes it (compact, keys sorted),
  // written without building the value (append_compact_json).
  std::string body;

  // {"status":…,"body":…}, compact, fields in this order.
  std::string serialize() const&;
  // The same, written around the body in place: a large reply is not
  // copied once more.
  std::string serialize() &&;
};

// The most of a reply body that a call of this method and path keeps: each
// route's cap fits its largest real reply, so that what a reply can cost
// once parsed stays bounded (the account export, every record of the
// account, has the largest).
std::size_t reply_cap(std::string_view method, std::string_view path);

// Checks the call, sends it with one of `clients`, and answers the reply or
// one failure text. A large reply is noted to `give_back`, which this call's
// caller may hold beyond it.
Result<ApiReply> request_backend(const ApiRequestArgs& args, HttpClientPool& clients,
                                 GiveBackAfterLargeReply give_back = GiveBackAfterLargeReply());

// The `api_request` command body: request_backend, answered as the
// ApiReply's JSON text.
Result<std::string> api_request(ApiRequestArgs args, HttpClientPool& clients,
                                GiveBackAfterLargeReply give_back = GiveBackAfterLargeReply());

using ApiRequestBody = std::function<Result<std::string>(ApiRequestArgs, GiveBackAfterLargeReply)>;

// The row of `api_request`, whose clients (12 s per call) live as long as
// the table; after a large reply, memory goes back through `give_back` once
// the page's answer is out.
CommandTable gateway_commands(GiveBackMemory give_back);
// The row with this body (tests stand in for it).
CommandTable gateway_commands(ApiRequestBody api_request, GiveBackMemory give_back = {});

}  // namespace tovik
