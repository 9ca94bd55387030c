// The backend gateway against an in-process HTTPS backend on loopback: the
// refusals and their order, the request the backend sees, the replies turned
// into ApiReply or refused, and the time limit.
#include "lib/gateway.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/backend_pin.h"
#include "lib/http_client.h"
#include "lib/memory_give_back.h"
#include "shell/headless/headless_shell.h"
#include "support/https_backend_test.h"
#include "support/test_connect_proxy.h"
#include "support/test_backend_env.h"
#include "support/test_certificate.h"
#include "support/test_https_server.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::backend_url;
using testing::ProxyAnswer;
using testing::ScopedEnv;
using testing::TestConnectProxy;
using testing::ScopedTestBackend;
using testing::TestCertificate;
using testing::TestHttpsServer;
using testing::TestReply;

using Clock = std::chrono::steady_clock;

constexpr char kBadReply[] = "服务器响应无效：error decoding response body";

std::string origin() { return std::string(builtin_backend_origin()); }

std::string send_failure(const std::string& path) {
  return "云端连接失败：error sending request for url (" + backend_url(path) + ")";
}

// The same failure once the call went out: the backend may have read it.
std::string no_reply(const std::string& path) {
  return "云端没有答复：error sending request for url (" + backend_url(path) + ")";
}

ApiRequestArgs call(std::string method, std::string path, std::optional<std::string> token = std::nullopt,
                    std::optional<Json> body = std::nullopt, std::string base = origin()) {
  return {std::move(method), std::move(path), std::move(base), std::move(token), std::move(body)};
}

// A call with clients of its own, as when nothing was kept from earlier calls.
Result<ApiReply> fresh_request(const ApiRequestArgs& args, std::chrono::milliseconds limit = kGatewayTimeLimit) {
  HttpClientPool clients(limit);
  return request_backend(args, clients);
}

Result<std::string> fresh_api_request(const ApiRequestArgs& args) {
  HttpClientPool clients(kGatewayTimeLimit);
  return api_request(args, clients);
}

class GatewayTest : public testing::HttpsBackendTest {};

TEST_F(GatewayTest, RefusesBadCallsInOrderBeforeSendingAnything) {
  const std::string good = origin();
  std::string shouting = good;
  std::transform(shouting.begin(), shouting.end(), shouting.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string host = good.substr(std::string("https://").size());
  struct Case {
    std::string base;
    std::string method;
    std::string path;
    std::string expected;
  };
  const std::string backend = "服务器必须是有效的 HTTPS 地址";
  const std::string method = "不支持的请求方法";
  const std::string path = "不支持的 API 路径";
  const std::string character = "不支持的 API 路径字符";
  const Case cases[] = {
      {"", "GET", "/api/me", backend},
      {"http://" + host, "GET", "/api/me", backend},
      {good + "/api", "GET", "/api/me", backend},
      {good + "//", "GET", "/api/me", backend},
      {good + "?", "GET", "/api/me", backend},
      {good + "#", "GET", "/api/me", backend},
      {"https://user@" + host, "GET", "/api/me", backend},
      {"https://:secret@" + host, "GET", "/api/me", backend},
      {good + ":8443", "GET", "/api/me", backend},
      {"https://other.example", "GET", "/api/me", backend},
      {"http://127.0.0.1", "GET", "/api/me", backend},
      {"http://localhost", "DELETE", "/nowhere", backend},  // the base is checked first
      {good, "get", "/api/me", method},
      {good, "PUT", "/api/me", method},
      {good, "DELETE", "/api/me", method},
      {good, "", "/api/me", method},
      {good, "PUT", "/bad", method},  // the method is checked before the path
      {good, "GET", "/api", path},
      {good, "GET", "", path},
      {good, "GET", "/API/me", path},
      {good, "GET", "/apis/me", path},
      {good, "GET", "api/me/", path},
      {good, "GET", "/api//me", path},
      {good, "GET", "/api/me//", path},
      {good, "GET", "/api/../me", path},
      {good, "GET", "/api/me..x", path},
      {good, "GET", "/api/me?x=1", path},
      {good, "GET", "/api/me#x", path},
      {good, "GET", "/api/a.b?c", path},  // the banned forms come before the characters
      {good, "GET", "/api/a.b", character},
      {good, "GET", "/api/a%2e%2e", character},
      {good, "GET", "/api/a b", character},
      {good, "GET", "/api/a\\b", character},
      {good, "GET", "/api/caf\xC3\xA9", character},
      {shouting + ":443/", "PATCH", "/api/a+b", character},
  };
  for (const Case& c : cases) {
    Result<ApiReply> reply = fresh_request(call(c.method, c.path, "t", Json::object(), c.base));
    ASSERT_FALSE(reply.ok()) << c.base << " " << c.method << " " << c.path;
    EXPECT_EQ(reply.error(), c.expected) << c.base << " " << c.method << " " << c.path;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GatewayTest, EveryBaseThePinAcceptsReachesTheBuiltInOriginWithThePath) {
  const std::string good = origin();
  std::string shouting = good;
  std::transform(shouting.begin(), shouting.end(), shouting.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string host = good.substr(std::string("https://").size());
  // The last three are odd spellings the pin tolerates; sent raw they would
  // not name the same server, or not parse at all, for the HTTP client.
  const std::string bases[] = {good,
                               good + "/",
                               shouting + ":443/",
                               "  " + good + "/\n",
                               "https:\\\\" + host + "\\",
                               "https://@" + host,
                               good + ":000443"};
  server_.on("GET", "/api/me", TestReply{.body = R"({"id":1})"});
  server_.on("GET", "/api/", TestReply{.body = "[]"});
  for (const std::string& base : bases) {
    ASSERT_TRUE(is_valid_backend(base)) << base;
    Result<ApiReply> me = fresh_request(call("GET", "/api/me", std::nullopt, std::nullopt, base));
    ASSERT_TRUE(me.ok()) << base << ": " << me.error();
    EXPECT_EQ(me->serialize(), R"({"status":200,"body":{"id":1}})") << base;
  }
  Result<ApiReply> root = fresh_request(call("GET", "/api/"));
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root->serialize(), R"({"status":200,"body":[]})");

  std::vector<std::string> paths;
  for (const auto& request : server_.requests()) paths.push_back(request.path);
  std::vector<std::string> expected(std::size(bases), "/api/me");
  expected.push_back("/api/");
  EXPECT_EQ(paths, expected);
}

TEST_F(GatewayTest, BackendSeesMethodPathBearerAndJsonBody) {
  struct Case {
    std::string method;
    std::optional<std::string> token;
    std::optional<Json> body;
    std::string authorization;  // "" for none
    std::string sent_body;
    std::string content_type;  // "" for none
  };
  const Case cases[] = {
      {"GET", std::nullopt, std::nullopt, "", "", ""},
      {"GET", "", Json{{"dropped", true}}, "", "", ""},
      {"GET", "s3cr3t.T0ken-_~+/=", std::nullopt, "Bearer s3cr3t.T0ken-_~+/=", "", ""},
      {"POST", std::nullopt, std::nullopt, "", "{}", "application/json"},
      {"POST", "t", Json(nullptr), "Bearer t", "{}", "application/json"},
      {"POST", "", Json::parse(R"({"b":[1,2],"a":"文"})"), "", R"({"a":"文","b":[1,2]})", "application/json"},
      {"PATCH", "t", std::nullopt, "Bearer t", "{}", "application/json"},
      {"PATCH", std::nullopt, Json("text"), "", R"("text")", "application/json"},
  };
  for (const char* method : {"GET", "POST", "PATCH"}) server_.on(method, "/api/echo", TestReply{.body = "{}"});
  for (const Case& c : cases) {
    Result<ApiReply> reply = fresh_request(call(c.method, "/api/echo", c.token, c.body));
    ASSERT_TRUE(reply.ok()) << c.method << ": " << reply.error();
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method + " case " + std::to_string(i));
    EXPECT_EQ(requests[i].method, c.method);
    EXPECT_EQ(requests[i].path, "/api/echo");
    EXPECT_EQ(requests[i].header("Authorization"), c.authorization);
    EXPECT_EQ(requests[i].body, c.sent_body);
    EXPECT_EQ(requests[i].header("Content-Type"), c.content_type);
  }
}

TEST_F(GatewayTest, AnyStatusWithOneJsonValueIsAnsweredOtherBodiesAreRefused) {
  struct Case {
    std::string path;
    TestReply reply;
    std::string expected;  // the answer, or the failure text
    bool answered;
  };
  const Case cases[] = {
      {"/api/ok", {.body = R"({"z":1,"a":[true,null]})"}, R"({"status":200,"body":{"a":[true,null],"z":1}})", true},
      {"/api/missing", {.status = 404, .body = R"({"error":"x"})"}, R"({"status":404,"body":{"error":"x"}})", true},
      {"/api/broken", {.status = 500, .body = R"({"error":"内部错误"})"}, R"({"status":500,"body":{"error":"内部错误"}})",
       true},
      {"/api/scalar", {.body = " 42\r\n"}, R"({"status":200,"body":42})", true},
      {"/api/null", {.body = "null"}, R"({"status":200,"body":null})", true},
      {"/api/chunked", {.body = R"({"list":[1,2,3,4,5,6]})", .chunked = true}, R"({"status":200,"body":{"list":[1,2,3,4,5,6]}})",
       true},
      {"/api/html", {.status = 500, .body = "<html><body>Bad gateway</body></html>"}, kBadReply, false},
      {"/api/trailing", {.body = R"({"a":1} {"b":2})"}, kBadReply, false},
      {"/api/empty", {.body = ""}, kBadReply, false},
      {"/api/nocontent", {.status = 204}, kBadReply, false},
      {"/api/latin1", {.body = "\"caf\xE9\""}, kBadReply, false},
      {"/api/bom", {.body = "\xEF\xBB\xBF{}"}, kBadReply, false},
      {"/api/huge", {.body = "\"" + std::string(kHttpMaxBodyBytes, 'x') + "\""}, kBadReply, false},
      {"/api/cut", {.body = R"({"long":"................................"})", .close_mid_body = true}, kBadReply,
       false},
  };
  for (const Case& c : cases) server_.on("GET", c.path, c.reply);
  for (const Case& c : cases) {
    Result<std::string> answer = fresh_api_request(call("GET", c.path));
    ASSERT_EQ(answer.ok(), c.answered) << c.path << ": " << (answer.ok() ? *answer : answer.error());
    EXPECT_EQ(answer.ok() ? *answer : answer.error(), c.expected) << c.path;
  }
}

TEST_F(GatewayTest, RedirectIsAnsweredAndItsLocationNotFollowed) {
  server_.on("POST", "/api/old",
             TestReply{.status = 302, .headers = {{"Location", backend_url("/api/new")}}, .body = R"({"moved":true})"});
  server_.on("POST", "/api/new", TestReply{.body = "{}"});

  Result<std::string> answer = fresh_api_request(call("POST", "/api/old"));

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, R"({"status":302,"body":{"moved":true}})");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/api/old");
}

TEST_F(GatewayTest, TokenWithControlCharacterIsRefusedAndNothingSent) {
  server_.on("GET", "/api/me", TestReply{.body = "{}"});
  const std::string tokens[] = {"abc\ndef", "abc\r\nX-Injected: 1", std::string("a\0b", 3), "tab\there"};
  for (const std::string& token : tokens) {
    Result<ApiReply> reply = fresh_request(call("GET", "/api/me", token));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "云端连接失败：builder error");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GatewayTest, ClientThatCannotBeMadeFailsWithItsTextAlone) {
  Result<ApiReply> reply = fresh_request(call("GET", "/api/me"), 0ms);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "builder error");
  EXPECT_TRUE(server_.requests().empty());
}

// The limit may fall in the handshake on a loaded machine, before the call
// went out: only a call the backend got may say that it went out.
TEST_F(GatewayTest, SilentBackendIsStoppedByTheLimitAsASendFailure) {
  server_.on("GET", "/api/silent", TestReply{.never_answer = true});
  server_.on("GET", "/api/late", TestReply{.body = "{}", .delay_before_head = 5s});
  for (const std::string path : {"/api/silent", "/api/late"}) {
    const std::size_t before = server_.requests().size();
    Result<ApiReply> reply = fresh_request(call("GET", path), 300ms);
    ASSERT_FALSE(reply.ok()) << path;
    if (reply.error() == send_failure(path)) {
      EXPECT_EQ(server_.requests().size(), before) << path;
    } else {
      EXPECT_EQ(reply.error(), no_reply(path));
    }
  }
}

// Refused before sending: no connection at all. Sent and dropped unanswered:
// the backend may have acted, and the failure says the call went out.
TEST_F(GatewayTest, ACallThatNeverWentOutIsToldFromOneWithoutReply) {
  server_.on("POST", "/api/account/delete", TestReply{.drop_without_reply = true});
  Result<ApiReply> dropped = fresh_request(call("POST", "/api/account/delete", "t"));
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), no_reply("/api/account/delete"));

  TestCertificate certificate;
  int closed_port = 0;
  {
    TestHttpsServer gone(certificate);
    closed_port = gone.port();
  }
  ScopedTestBackend nobody{closed_port, certificate.ca_file()};
  Result<ApiReply> refused = fresh_request(call("POST", "/api/account/delete", "t"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), send_failure("/api/account/delete"));
}

// Through a proxy, a call went out only once the tunnel reached the backend
// and the call was written into it: a proxy that refuses the tunnel, or
// closes it before the backend's handshake, sent the backend nothing.
TEST_F(GatewayTest, AProxyThatRefusesTheTunnelSentNothing) {
  const std::string path = "/api/account/delete";
  server_.on("POST", path, TestReply{.drop_without_reply = true});
  // Only the proxy named here, whatever the machine's settings.
  ScopedEnv no_proxy("no_proxy", nullptr), no_proxy_upper("NO_PROXY", nullptr), all_proxy("all_proxy", nullptr),
      all_proxy_upper("ALL_PROXY", nullptr), https_proxy_upper("HTTPS_PROXY", nullptr);
  struct Case {
    const char* name;
    ProxyAnswer answer;
    std::string expected;
    std::size_t arrivals;  // at the backend
  };
  const Case cases[] = {
      {"403", ProxyAnswer::forbidden, send_failure(path), 0},
      {"502", ProxyAnswer::bad_gateway, send_failure(path), 0},
      {"closed unanswered", ProxyAnswer::close_unanswered, send_failure(path), 0},
      {"200 then closed", ProxyAnswer::established_close, send_failure(path), 0},
      {"tunnel, backend drops the call", ProxyAnswer::tunnel, no_reply(path), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnectProxy proxy(c.answer, server_.port());
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv https_proxy("https_proxy", address.c_str());
    const std::size_t before = server_.requests().size();

    Result<ApiReply> reply = fresh_request(call("POST", path, "t"));

    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
    ASSERT_EQ(proxy.request_lines().size(), 1u) << "the call did not go through the proxy";
    EXPECT_TRUE(proxy.request_lines()[0].starts_with("CONNECT ")) << proxy.request_lines()[0];
    EXPECT_EQ(server_.requests().size() - before, c.arrivals);
  }
}

TEST_F(GatewayTest, BodyStalledAfterTheHeadIsAnInvalidReply) {
  server_.on("GET", "/api/stalled", TestReply{.body = R"({"a":1})", .delay_before_body = 1h});
  server_.on("GET", "/api/stalled-chunks", TestReply{.body = R"({"a":1})", .chunked = true, .delay_before_body = 1h});
  for (const std::string path : {"/api/stalled", "/api/stalled-chunks"}) {
    SCOPED_TRACE(path);
    // A head that a loaded machine did not bring within the limit is tried
    // again with a longer one; the body stalls for longer than any of them.
    const bool headed = testing::with_growing_limit(1s, 32s, [&](std::chrono::milliseconds limit) {
      Result<ApiReply> reply = fresh_request(call("GET", path), limit);
      EXPECT_FALSE(reply.ok());
      if (reply.ok()) return true;
      if (reply.error() == send_failure(path)) return false;
      EXPECT_EQ(reply.error(), kBadReply);
      return true;
    });
    EXPECT_TRUE(headed) << "no reply head reached the core within its limit";
  }
}

TEST_F(GatewayTest, UntrustedCertificateIsASendFailure) {
  TestCertificate stranger;
  ScopedTestBackend untrusting{server_.port(), stranger.ca_file()};
  server_.on("GET", "/api/me", TestReply{.body = "{}"});

  Result<ApiReply> reply = fresh_request(call("GET", "/api/me"));

  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), send_failure("/api/me"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GatewayTest, CommandBodyGivesUpOnASilentBackendAfterTwelveSeconds) {
  server_.on("GET", "/api/silent", TestReply{.never_answer = true});

  const auto start = Clock::now();
  Result<std::string> answer = fresh_api_request(call("GET", "/api/silent"));
  const auto elapsed = Clock::now() - start;

  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), no_reply("/api/silent"));
  // The server holds the request until the test ends: only the limit ended it.
  EXPECT_GE(elapsed, 12s - testing::kTimeLimitSlack);
}

TEST_F(GatewayTest, CallsInFlightTogetherEachGetTheirOwnReply) {
  for (const std::string name : {"one", "two"}) {
    server_.on("GET", "/api/" + name, TestReply{.body = R"({"name":")" + name + R"("})", .delay_before_head = 300ms});
  }
  // The same clients for both, as the page's calls share them.
  HttpClientPool clients(kGatewayTimeLimit);
  auto first = std::async(std::launch::async, [&] { return api_request(call("GET", "/api/one"), clients); });
  auto second = std::async(std::launch::async, [&] { return api_request(call("GET", "/api/two"), clients); });
  Result<std::string> one = first.get();
  Result<std::string> two = second.get();
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(*one, R"({"status":200,"body":{"name":"one"}})");
  EXPECT_EQ(*two, R"({"status":200,"body":{"name":"two"}})");
  // Later calls go over the connections those two opened.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(api_request(call("GET", i % 2 ? "/api/one" : "/api/two"), clients).ok());
  std::set<int> connections;
  for (const auto& request : server_.requests()) connections.insert(request.remote_port);
  EXPECT_EQ(server_.requests().size(), 6u);
  EXPECT_LE(connections.size(), 2u);
}

// The page's reads keep one connection: a refresh pays no new handshake. A
// call that changes the backend goes out on a connection of its own, and the
// read after it goes over one already open.
TEST_F(GatewayTest, ThePagesReadsShareOneConnection) {
  server_.on("GET", "/api/friends", TestReply{.body = R"({"friends":[]})"});
  server_.on("GET", "/api/sent", TestReply{.body = R"({"messages":[]})"});
  server_.on("POST", "/api/messages", TestReply{.status = 201, .body = "{}"});
  const CommandTable commands = gateway_commands(GiveBackMemory());
  shell::HeadlessBackend shell_backend;
  shell_backend.install({nullptr, nullptr, [&commands](shell::App& a, shell::CommandCall c) {
                           dispatch_command(a, std::move(c), commands);
                         }});
  auto app = shell_backend.app();
  for (const char* route : {"GET /api/friends", "GET /api/sent", "POST /api/messages", "GET /api/friends"}) {
    const std::string_view text(route);
    const std::string method(text.substr(0, text.find(' '))), path(text.substr(text.find(' ') + 1));
    auto answer = app->invoke("main", "api_request",
                              R"({"method":")" + method + R"(","path":")" + path + R"(","baseUrl":")" + origin() +
                                  R"(","token":"t"})");
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << route;
    EXPECT_TRUE(answer.get().resolved) << route;
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_NE(requests[2].remote_port, requests[0].remote_port);
  EXPECT_TRUE(requests[3].remote_port == requests[0].remote_port ||
              requests[3].remote_port == requests[2].remote_port);
}

// Each changing call takes a connection of its own, and every one of them
// resumes the TLS session of an earlier one, also on a client that the pool
// made while another was lent out: only the first connection verifies the
// certificate in a full handshake. (Connections opened at the same instant
// would race for the one ticket kept per host, which TLS 1.3 uses once.)
TEST_F(GatewayTest, EveryChangingCallResumesTheTlsSession) {
  server_.on("GET", "/api/friends", TestReply{.body = R"({"friends":[]})"});
  server_.on("POST", "/api/messages", TestReply{.status = 201, .body = "{}"});
  server_.on("PATCH", "/api/settings", TestReply{.body = "{}"});
  HttpClientPool clients(kGatewayTimeLimit);
  ASSERT_TRUE(request_backend(call("GET", "/api/friends", "t"), clients).ok());
  for (int i = 0; i < 30; ++i) {
    // Every other call while the kept client is lent out, so that it goes
    // out on a second client of the pool.
    std::optional<Result<HttpClientPool::Lease>> lent;
    if (i % 2 == 1) lent.emplace(clients.take());
    Result<ApiReply> reply = i % 3 == 0 ? request_backend(call("PATCH", "/api/settings", "t", Json{{"i", i}}), clients)
                                        : request_backend(call("POST", "/api/messages", "t", Json{{"i", i}}), clients);
    ASSERT_TRUE(reply.ok()) << reply.error();
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 31u);
  EXPECT_FALSE(requests[0].resumed_tls);
  std::set<int> connections;
  int full = 0;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    connections.insert(requests[i].remote_port);
    if (!requests[i].resumed_tls) ++full;
  }
  EXPECT_EQ(connections.size(), 30u) << "each changing call on a connection of its own";
  EXPECT_EQ(full, 0) << "of 30 changing calls, full handshakes";
}

// The client's connections to the backend port that are still open.
int open_connections_to(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // ESTABLISHED: a connection the client closed has left that state.
    if (state == "01" && std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port) ++open;
  }
  return open;
}

// Changing calls each open a connection of their own and keep none of them:
// the client holds one idle connection, the reads' one, and every changing
// call resumes the first connection's TLS session, under TLS 1.2 as under 1.3.
TEST_F(GatewayTest, ChangingCallsLeaveOneIdleConnectionAndResumeUnderEveryTlsVersion) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
    TestHttpsServer server(certificate_, version);
    ScopedTestBackend backend{server.port(), certificate_.ca_file()};
    server.on("GET", "/api/friends", TestReply{.body = R"({"friends":[]})"});
    server.on("POST", "/api/messages", TestReply{.status = 201, .body = "{}"});
    HttpClientPool clients(kGatewayTimeLimit);
    ASSERT_TRUE(request_backend(call("GET", "/api/friends", "t"), clients).ok());
    for (int i = 0; i < 30; ++i) {
      Result<ApiReply> reply = request_backend(call("POST", "/api/messages", "t", Json{{"i", i}}), clients);
      ASSERT_TRUE(reply.ok()) << reply.error();
    }
    EXPECT_EQ(open_connections_to(server.port()), 1);
    ASSERT_TRUE(request_backend(call("GET", "/api/friends", "t"), clients).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 32u);
    EXPECT_EQ(requests.back().remote_port, requests.front().remote_port) << "the reads' connection was kept";
    EXPECT_FALSE(requests.front().resumed_tls);
    // The last read went over the first connection, whose handshake was full.
    std::vector<int> full;
    for (int i = 1; i <= 30; ++i) {
      if (!requests[i].resumed_tls) full.push_back(i);
    }
    EXPECT_EQ(full, std::vector<int>{}) << "changing calls that paid a full handshake";
  }
}

// A backend that reads a call and drops the connection before replying may
// have acted on it: a line is sent once, and the page learns that the call
// failed. A read after it is still answered over the kept connection.
TEST_F(GatewayTest, ACallDroppedAfterItWasReadIsSentOnceAndFails) {
  server_.on("GET", "/api/friends", TestReply{.body = R"({"friends":[]})"});
  std::atomic<int> arrivals = 0;
  server_.on("POST", "/api/messages", [&arrivals](const testing::RecordedRequest&) {
    // Only the first: a second arrival would be answered, as a retry is.
    return ++arrivals == 1 ? TestReply{.drop_without_reply = true} : TestReply{.status = 201, .body = "{}"};
  });
  HttpClientPool clients(kGatewayTimeLimit);
  ASSERT_TRUE(request_backend(call("GET", "/api/friends", "t"), clients).ok());

  Result<ApiReply> sent = request_backend(call("POST", "/api/messages", "t", Json{{"text", "hi"}}), clients);
  Result<ApiReply> read = request_backend(call("GET", "/api/friends", "t"), clients);

  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), no_reply("/api/messages"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->status, 200);
  const auto requests = server_.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; }), 1);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
}

// Freed memory goes back once per large reply, and only once the page's
// answer, the reply's last copy, is freed; a large reply the gateway refuses
// gives it back once too. The test's answer stands for the page's copy.
TEST_F(GatewayTest, ALargeReplyGivesMemoryBackOnceAfterItsLastCopyIsFreed) {
  const std::string large = "\"" + std::string(kLargeReplyBytes, 'x') + "\"";
  server_.on("GET", "/api/account/export", TestReply{.body = large});
  server_.on("GET", "/api/me", TestReply{.body = "<html>" + std::string(kLargeReplyBytes, ' ')});
  std::atomic<int> give_backs = 0;
  const CommandTable commands = gateway_commands([&give_backs] { ++give_backs; });
  shell::HeadlessBackend shell_backend;
  shell_backend.install({nullptr, nullptr, [&commands](shell::App& a, shell::CommandCall c) {
                           dispatch_command(a, std::move(c), commands);
                         }});
  auto app = shell_backend.app();
  auto invoke = [&](const std::string& path) {
    auto answer = app->invoke("main", "api_request",
                              R"({"method":"GET","path":")" + path + R"(","baseUrl":")" + origin() + R"("})");
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << path;
    return answer.get();
  };
  // Only a hang is stopped: the count itself is what the test checks.
  auto count_once_settled = [&give_backs](int expected) {
    const auto deadline = Clock::now() + 10s;
    while (give_backs.load() < expected && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return give_backs.load();
  };

  shell::Answer exported = invoke("/api/account/export");
  ASSERT_TRUE(exported.resolved) << exported.text;
  EXPECT_GT(exported.text.size(), kLargeReplyBytes);
  EXPECT_EQ(give_backs.load(), 0) << "given back while the page still held the answer";
  exported = shell::Answer{};
  EXPECT_EQ(count_once_settled(1), 1);

  shell::Answer refused = invoke("/api/me");
  EXPECT_EQ(refused.text, kBadReply);
  EXPECT_EQ(count_once_settled(2), 2);
}

// Each route keeps at most what its largest real reply needs: the export
// the most, a single record a mebibyte.
TEST_F(GatewayTest, EachRouteHasTheCapOfItsLargestReply) {
  EXPECT_EQ(reply_cap("GET", "/api/account/export"), kHttpMaxBodyBytes);
  EXPECT_EQ(reply_cap("GET", "/api/sent"), std::size_t{4} << 20);
  for (const char* path : {"/api/me", "/api/friends", "/api/achievements", "/api/inbox"})
    EXPECT_EQ(reply_cap("GET", path), std::size_t{1} << 20) << path;
  EXPECT_EQ(reply_cap("POST", "/api/account/export"), std::size_t{1} << 20);

  const std::string past_a_mebibyte = "\"" + std::string(std::size_t{1} << 20, 'x') + "\"";
  for (const char* path : {"/api/me", "/api/account/export"}) server_.on("GET", path, TestReply{.body = past_a_mebibyte});
  EXPECT_EQ(fresh_request(call("GET", "/api/me")).error(), kBadReply);
  Result<ApiReply> export_reply = fresh_request(call("GET", "/api/account/export"));
  ASSERT_TRUE(export_reply.ok()) << export_reply.error();
  EXPECT_EQ(export_reply->body, past_a_mebibyte);
}

TEST_F(GatewayTest, PageCallThroughTheDispatcherIsAnsweredWithTheReply) {
  server_.on("POST", "/api/messages", TestReply{.status = 201, .body = R"({"id":"m1"})"});
  const CommandTable commands = gateway_commands(GiveBackMemory());
  shell::HeadlessBackend shell_backend;
  shell_backend.install({nullptr, nullptr, [&commands](shell::App& a, shell::CommandCall c) {
                           dispatch_command(a, std::move(c), commands);
                         }});
  auto app = shell_backend.app();
  const std::string args = R"({"method":"POST","path":"/api/messages","baseUrl":")" + origin() +
                           R"(/","token":"t","body":{"text":"你好"}})";

  auto answer = app->invoke("main", "api_request", args);
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  shell::Answer result = answer.get();

  EXPECT_TRUE(result.resolved) << result.text;
  EXPECT_EQ(result.text, R"({"status":201,"body":{"id":"m1"}})");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].body, R"({"text":"你好"})");
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer t");
}

}  // namespace
}  // namespace tovik
