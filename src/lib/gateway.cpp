#include "lib/gateway.h"

#include <memory>
#include <string_view>
#include <utility>

#include "lib/backend_pin.h"
#include "lib/http_client.h"
#include "lib/memory_give_back.h"

namespace tovik {
namespace {

constexpr char kInvalidBackendText[] = "服务器必须是有效的 HTTPS 地址";
constexpr char kMethodText[] = "不支持的请求方法";
constexpr char kPathText[] = "不支持的 API 路径";
constexpr char kPathCharacterText[] = "不支持的 API 路径字符";
constexpr char kBadReplyPrefix[] = "服务器响应无效：";

// Replies of single records and short lists (a profile with its picture is
// some 130 KiB), and of the list of sent lines. The page parses what it is
// given, where the worst text of each length costs tens of times it.
constexpr std::size_t kSmallReplyCap = std::size_t{1} << 20;
constexpr std::size_t kListReplyCap = std::size_t{4} << 20;
// The envelopes around a reply's body: {"status":…,"body":…} here and the
// shell's answer to the page around that.
constexpr std::size_t kEnvelopeRoom = 64;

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
  HttpRequest request{args.method, std::string(builtin_backend_origin()) + args.path, {}, std::nullopt,
                      reply_cap(args.method, args.path)};
  if (args.token && !args.token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *args.token);
  if (args.method != "GET") {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = args.body && !args.body->is_null() ? args.body->dump() : std::string("{}");
  }
  return request;
}

}  // namespace

std::size_t reply_cap(std::string_view method, std::string_view path) {
  if (method != "GET") return kSmallReplyCap;
  if (path == "/api/account/export") return kHttpMaxBodyBytes;
  // Every line the user has sent: the one list that grows with the years.
  if (path == "/api/sent") return kListReplyCap;
  return kSmallReplyCap;
}

// Written here rather than through RecordWriter, which would take a copy of
// the whole body.
std::string ApiReply::serialize() const& { return ApiReply(*this).serialize(); }

std::string ApiReply::serialize() && {
  body.insert(0, "{\"status\":" + std::to_string(status) + ",\"body\":");
  body += '}';
  return std::move(body);
}

Result<ApiReply> request_backend(const ApiRequestArgs& args, HttpClientPool& clients,
                                 GiveBackAfterLargeReply give_back) {
  if (!is_valid_backend(args.base_url)) return fail(kInvalidBackendText);
  if (args.method != "GET" && args.method != "POST" && args.method != "PATCH") return fail(kMethodText);
  if (Status path = check_path(args.path); !path) return path.failure();

  Result<HttpClientPool::Lease> client = clients.take();
  if (!client) return client.failure();
  Result<HttpResponse> response = (*client)->send(build_request(args));
  if (!response) {
    // The client fails with the body text only once the head has arrived.
    if (response.error() == kHttpBodyError) return fail(kBadReplyPrefix + response.error());
    return fail(((*client)->request_went_out() ? kGatewayNoReplyPrefix : kGatewaySendFailedPrefix) + response.error());
  }
  give_back.note(response->body.size());
  // Room for the envelopes written around it in place, here and by the
  // shell, so that a large body is not moved to a larger buffer.
  ApiReply reply{static_cast<std::uint16_t>(response->status), {}};
  reply.body.reserve(response->body.size() + kEnvelopeRoom);
  // The JSON reader's own text is not passed on: the page sees one text for
  // every unusable body, an empty one included.
  if (!append_compact_json(response->body, reply.body)) return fail(std::string(kBadReplyPrefix) + kHttpBodyError);
  return reply;
}

Result<std::string> api_request(ApiRequestArgs args, HttpClientPool& clients, GiveBackAfterLargeReply give_back) {
  Result<ApiReply> reply = request_backend(args, clients, give_back);
  if (!reply) return reply.failure();
  std::string answer = std::move(*reply).serialize();
  give_back.note(answer.size());
  return answer;
}

CommandTable gateway_commands(GiveBackMemory give_back) {
  auto clients = std::make_shared<HttpClientPool>(kGatewayTimeLimit);
  return gateway_commands(
      [clients](ApiRequestArgs args, GiveBackAfterLargeReply reply_give_back) {
        return api_request(std::move(args), *clients, std::move(reply_give_back));
      },
      std::move(give_back));
}

CommandTable gateway_commands(ApiRequestBody body, GiveBackMemory give_back) {
  return {
      {"api_request", true,
       [body, give_back](shell::App&, const shell::CommandCall& call) {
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
         // One give-back for the reply, once the shell has handed the
         // page its answer and freed the last copy.
         GiveBackAfterLargeReply reply_give_back(give_back);
         Result<std::string> answer =
             body({std::move(method.value()), std::move(path.value()), std::move(base_url.value()),
                   std::move(token.value()), std::move(request_body.value())},
                  reply_give_back);
         if (!answer) return call.answer->reject(answer.error());
         call.answer->resolve(std::move(answer).value(), reply_give_back.share());
       }},
  };
}

}  // namespace tovik
