// The backend gateway against a loopback HTTPS backend.
//
// A refresh of the main page (friends and sent lines, then friend requests
// and badges, two calls at a time) with the gateway's kept clients, beside
// the same refresh with a new client for every call, which pays a TCP and
// TLS handshake each time.
//
// The worst reply each cap allows: a text of empty objects as long as the
// route's cap, whose parsed form is many times its length, and for the
// export also one object of as many members as fit (the members an object
// holds until it closes and its keys are sorted), asked through the
// page command and given back as the program gives it back, with the heap
// thresholds the program holds from its start. Reported with the process's
// peak resident memory above what it held before the call (peak_MiB) and
// what it still holds once the call is over (kept_MiB, below zero when the
// call gave back more than it kept), so that memory given back counts. Freed
// memory of the benchmark's own (the reply's text, the copies made to set
// its route) is given back before the call, so that the call's give-back
// does not take it off what the program keeps. The in-process server's
// two copies of the reply count in peak_MiB until it has sent it, and are
// freed then. One iteration each: a peak is not an average.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "lib/backend_pin.h"
#include "lib/delivery.h"
#include "lib/gateway.h"
#include "lib/http_client_pool.h"
#include "lib/incoming.h"
#include "lib/memory_give_back.h"
#include "shell/headless/headless_shell.h"
#include "shell/linux/heap_trim.h"
#include "support/test_backend_env.h"
#include "support/test_certificate.h"
#include "support/test_https_server.h"

namespace {

using tovik::testing::TestReply;

// The backend, made once: a certificate and a server cost more than a call.
struct Backend {
  tovik::testing::TestCertificate certificate;
  tovik::testing::TestHttpsServer server{certificate};
  tovik::testing::ScopedTestBackend env{server.port(), certificate.ca_file()};
};

Backend& backend() {
  static Backend instance;
  return instance;
}

tovik::ApiRequestArgs get(const std::string& path) {
  return {"GET", path, std::string(tovik::builtin_backend_origin()), std::string(40, 't'), std::nullopt};
}

void refresh(tovik::HttpClientPool& clients) {
  auto pair = [&](const char* a, const char* b) {
    auto first = std::async(std::launch::async, [&] { return tovik::api_request(get(a), clients); });
    auto second = tovik::api_request(get(b), clients);
    if (!first.get().ok() || !second.ok()) throw std::runtime_error("refresh failed");
  };
  pair("/api/friends", "/api/sent");
  pair("/api/friend-requests", "/api/achievements");
}

void serve_refresh_routes() {
  auto& server = backend().server;
  server.on("GET", "/api/friends", TestReply{.body = R"({"friends":[{"id":"f1","name":"小明","blocked":false}]})"});
  server.on("GET", "/api/sent", TestReply{.body = R"({"messages":[]})"});
  server.on("GET", "/api/friend-requests", TestReply{.body = R"({"incoming":[],"outgoing":[]})"});
  server.on("GET", "/api/achievements", TestReply{.body = R"({"achievements":[],"friendships":[]})"});
}

void BM_RefreshWithKeptClients(benchmark::State& state) {
  serve_refresh_routes();
  tovik::HttpClientPool clients(tovik::kGatewayTimeLimit);
  for (auto _ : state) refresh(clients);
}
BENCHMARK(BM_RefreshWithKeptClients)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefreshWithANewClientPerCall(benchmark::State& state) {
  serve_refresh_routes();
  for (auto _ : state) {
    // Each call's own clients, as when the gateway kept nothing.
    auto pair = [](const char* a, const char* b) {
      auto first = std::async(std::launch::async, [a] {
        tovik::HttpClientPool own(tovik::kGatewayTimeLimit);
        return tovik::api_request(get(a), own);
      });
      tovik::HttpClientPool own(tovik::kGatewayTimeLimit);
      auto second = tovik::api_request(get(b), own);
      if (!first.get().ok() || !second.ok()) throw std::runtime_error("refresh failed");
    };
    pair("/api/friends", "/api/sent");
    pair("/api/friend-requests", "/api/achievements");
  }
}
BENCHMARK(BM_RefreshWithANewClientPerCall)->UseRealTime()->Unit(benchmark::kMillisecond);

// A changing call (a POST) goes out on a new connection every time. With the
// gateway's kept clients that connection resumes a TLS session; with a new
// client per call it pays a full handshake. Reported with the number of
// full handshakes among the calls' connections (full_handshakes), as the
// server saw them.
void BM_ChangingCall(benchmark::State& state, bool kept) {
  auto& server = backend().server;
  const std::string path = kept ? "/api/messages" : "/api/receipts";
  server.on("POST", path, TestReply{.status = 201, .body = "{}"});
  server.on("GET", "/api/friends", TestReply{.body = R"({"friends":[]})"});
  const tovik::ApiRequestArgs post{"POST", path, std::string(tovik::builtin_backend_origin()), std::string(40, 't'),
                                   tovik::Json{{"text", "今天也要记得好好吃饭呀"}}};
  tovik::HttpClientPool clients(tovik::kGatewayTimeLimit);
  // The kept clients' first connection, whose full handshake is not counted.
  if (kept && !tovik::api_request(get("/api/friends"), clients).ok()) throw std::runtime_error("warm-up failed");
  auto full_handshakes = [&] {
    int full = 0;
    for (const auto& request : server.requests()) full += request.path == path && !request.resumed_tls;
    return full;
  };
  const int before = full_handshakes();
  for (auto _ : state) {
    std::optional<tovik::HttpClientPool> own;
    if (!kept) own.emplace(tovik::kGatewayTimeLimit);
    if (!tovik::api_request(post, kept ? clients : *own).ok()) throw std::runtime_error("call failed");
  }
  state.counters["full_handshakes"] = full_handshakes() - before;
}
BENCHMARK_CAPTURE(BM_ChangingCall, with_kept_clients, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChangingCall, with_a_new_client_per_call, false)->UseRealTime()->Unit(benchmark::kMillisecond);

// "<field>: <n> kB" of /proc/self/status, in MiB.
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// As the program does at its start.
const bool heap_thresholds_held = (tovik::shell::hold_heap_thresholds(), true);

// Runs `call` once per iteration and reports the peak above the memory
// held before it, and what is still held after it.
template <class Call>
void measure_memory(benchmark::State& state, Call call) {
  double peak = 0;
  double kept = std::numeric_limits<double>::lowest();
  for (auto _ : state) {
    tovik::shell::give_back_freed_memory();
    const double before = status_mib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // starts a new peak from here
    call();
    peak = std::max(peak, status_mib("VmHWM") - before);
    kept = std::max(kept, status_mib("VmRSS") - before);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["kept_MiB"] = kept;
}

std::string empty_objects(std::size_t length) {
  std::string text = "[{}";
  while (text.size() + 4 <= length) text += ",{}";
  return text + "]";
}

std::string members_of_one_object(std::size_t length) {
  std::string text = "{\"\":0";
  while (text.size() + 6 <= length) text += ",\"\":0";
  return text + "}";
}

void BM_GatewayWorstReply(benchmark::State& state, const std::string& path,
                          std::string (*reply_of_length)(std::size_t) = empty_objects) {
  const std::string body = reply_of_length(tovik::reply_cap("GET", path));
  backend().server.on("GET", path, TestReply{.body = body});
  // The give-back runs on whichever thread lets go of the reply last, the
  // command's worker possibly: the call is over once it has run.
  std::atomic<int> given_back = 0;
  const tovik::CommandTable commands = tovik::gateway_commands([&given_back] {
    tovik::shell::give_back_freed_memory();
    given_back.fetch_add(1);
  });
  tovik::shell::HeadlessBackend shell_backend;
  shell_backend.install({nullptr, nullptr, [&commands](tovik::shell::App& app, tovik::shell::CommandCall call) {
                           tovik::dispatch_command(app, std::move(call), commands);
                         }});
  auto app = shell_backend.app();
  const std::string args = R"({"method":"GET","path":")" + path + R"(","baseUrl":")" +
                           std::string(tovik::builtin_backend_origin()) + R"(","token":"t"})";
  measure_memory(state, [&] {
    // The answer is dropped at the end of this scope, as the page's copy is
    // once it is read.
    const int before = given_back.load();
    {
      tovik::shell::Answer answer = app->invoke("main", "api_request", args).get();
      if (!answer.resolved) throw std::runtime_error(answer.text);
      benchmark::DoNotOptimize(answer);
    }
    while (given_back.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_GatewayWorstReply, profile, std::string("/api/me"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GatewayWorstReply, sent_lines, std::string("/api/sent"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GatewayWorstReply, account_export, std::string("/api/account/export"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GatewayWorstReply, account_export_one_object, std::string("/api/account/export"),
                  members_of_one_object)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The inbox reader on the longest reply a poll reads, given back as the
// inbox loop gives it back.
void BM_InboxWorstReply(benchmark::State& state) {
  const std::string body = R"({"messages":[],"x":)" + empty_objects(tovik::kInboxReplyCap - 20) + "}";
  measure_memory(state, [&] {
    tovik::GiveBackAfterLargeReply give_back(tovik::shell::give_back_freed_memory);
    give_back.note(body.size());
    auto reply = tovik::InboxResponse::deserialize(body);
    if (!reply.ok()) throw std::runtime_error(reply.error());
  });
  state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}
BENCHMARK(BM_InboxWorstReply)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
