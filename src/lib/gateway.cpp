#include "lib/gateway.h"

#include <string_view>
#include <utility>

#include "lib/backend_pin.h"
#include "lib/http_client.h"

namespace tovik {
namespace {

constexpr char kInvalidBackendText[] = "服务器必须是有效的 HTTPS 地址";
constexpr char kMethodText[] = "不支持的请求方法";
constexpr char kPathText[] = "不支持的 API 路径";
constexpr char kPathCharacterText[] = "不支持的 API 路径字符";
constexpr char kSendFailedPrefix[] = "云端连接失败：";
constexpr char kBadReplyPrefix[] = "服务器响应无效：";

bool is_path_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/';
}

Status check_path(std::string_view path) {
  if (path.size() < 5 || !path.starts_with("/api/")) return fail(kPathText);
  for (std::string_view banned : {"..", "?", "#", "//"}) {
    if (path.find(banned) != std::string_view::npos) return fail(kPathText);
  }
  for (char c : path) {
    if (!is_path_character(c)) return fail(kPathCharacterText);
  }
  return {};
}

HttpRequest build_request(const ApiRequestArgs& args) {
  // The pin has accepted the base address, so its origin is the built-in
  // one: sending there rather than to the page's text keeps odd spellings
  // the pin tolerates (backslashes, "@" with no user, "443" with leading
  // zeros) away from the HTTP client.
  HttpRequest request{args.method, std::string(builtin_backend_origin()) + args.path, {}, std::nullopt};
  if (args.token && !args.token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *args.token);
  if (args.method != "GET") {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = args.body && !args.body->is_null() ? args.body->dump() : std::string("{}");
  }
  return request;
}

}  // namespace

std::string ApiReply::serialize() const {
  return RecordWriter().field("status", status).field("body", body).compact();
}

Result<ApiReply> request_backend(const ApiRequestArgs& args, std::chrono::milliseconds time_limit) {
  if (!is_valid_backend(args.base_url)) return fail(kInvalidBackendText);
  if (args.method != "GET" && args.method != "POST" && args.method != "PATCH") return fail(kMethodText);
  if (Status path = check_path(args.path); !path) return path.failure();

  Result<HttpClient> client = account_http_client(time_limit);
  if (!client) return client.failure();
  Result<HttpResponse> response = client->send(build_request(args));
  if (!response) {
    // The client fails with the body text only once the head has arrived.
    if (response.error() == kHttpBodyError) return fail(kBadReplyPrefix + response.error());
    return fail(kSendFailedPrefix + response.error());
  }
  // The JSON reader's own text is not passed on: the page sees one text for
  // every unusable body, an empty one included.
  Result<JsonDoc> body = parse_json(response->body);
  if (!body) return fail(std::string(kBadReplyPrefix) + kHttpBodyError);
  return ApiReply{static_cast<std::uint16_t>(response->status), body->value()};
}

Result<std::string> api_request(ApiRequestArgs args) {
  Result<ApiReply> reply = request_backend(args);
  if (!reply) return reply.failure();
  return reply->serialize();
}

CommandTable gateway_commands(std::function<Result<std::string>(ApiRequestArgs)> body) {
  return {
      {"api_request", true,
       [body](shell::App&, const shell::CommandCall& call) {
         ArgReader args(call);
         auto method = args.string("method");
         if (!method) return call.answer->reject(method.error());
         auto path = args.string("path");
         if (!path) return call.answer->reject(path.error());
         auto base_url = args.string("baseUrl");
         if (!base_url) return call.answer->reject(base_url.error());
         auto token = args.optional_string("token");
         if (!token) return call.answer->reject(token.error());
         auto request_body = args.optional_value("body");
         if (!request_body) return call.answer->reject(request_body.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
         answer_text(*call.answer, body({std::move(method.value()), std::move(path.value()), std::move(base_url.value()),
                                         std::move(token.value()), std::move(request_body.value())}));
       }},
  };
}

}  // namespace tovik
