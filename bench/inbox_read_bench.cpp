// Reading inbox replies: ordinary ones of 1, 10 and 100 lines, and a hostile
// one as large as a poll reads (objects nested almost to the depth limit
// under long keys, then a long run of small objects that each repeat a key).
// The reader's cost must stay in proportion to the text, as the plain
// library parser's does (the last benchmark).
#include <benchmark/benchmark.h>

#include <string>

#include "lib/delivery.h"
#include "lib/incoming.h"
#include "lib/json.h"

namespace {

std::string inbox_reply(int lines) {
  std::string text = "{\"messages\":[";
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":\"msg-" + std::to_string(i) +
            "\",\"message\":\"\xE4\xBB\x8A\xE5\xA4\xA9\xE4\xB9\x9F\xE8\xA6\x81\xE5\x8A\xA0\xE6\xB2\xB9\xEF\xBC\x81 "
            "see you soon\",\"anonymous\":" +
            (i % 2 == 0 ? "false" : "true") + ",\"senderName\":\"\xE5\xB0\x8F\xE6\x98\x8E\"}";
  }
  return text + "]}";
}

std::string hostile_reply(std::size_t size) {
  const std::string key(4096, 'k');
  std::string text = "{\"messages\":[]";
  std::string closing = "}";
  // The outer object, these, the array and its objects: exactly the limit.
  for (int depth = 1; depth <= tovik::kJsonMaxDepth - 3; ++depth) {
    text += ",\"" + key + "\":{\"n\":0";
    closing += "}";
  }
  text += ",\"" + key + "\":[{}";
  closing = "]" + closing;
  const std::string repeat = ",{\"" + key.substr(0, 64) + "\":0,\"" + key.substr(0, 64) + "\":0}";
  while (text.size() + repeat.size() + closing.size() <= size) text += repeat;
  return text + closing;
}

void read_inbox(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto reply = tovik::InboxResponse::deserialize(text);
    if (!reply.ok()) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ReadInboxReply(benchmark::State& state) { read_inbox(state, inbox_reply(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ReadInboxReply)->Arg(1)->Arg(10)->Arg(100);

void BM_ReadHostileInboxReply(benchmark::State& state) {
  read_inbox(state, hostile_reply(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadHostileInboxReply)
    ->RangeMultiplier(4)
    ->Range(1 << 18, tovik::kInboxReplyCap)
    ->MinTime(2)  // a single cold run is mostly page faults
    ->Unit(benchmark::kMillisecond);

void BM_PlainParseHostileInboxReply(benchmark::State& state) {
  const std::string text = hostile_reply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = tovik::Json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainParseHostileInboxReply)
    ->RangeMultiplier(4)
    ->Range(1 << 18, tovik::kInboxReplyCap)
    ->MinTime(2)  // a single cold run is mostly page faults
    ->Unit(benchmark::kMillisecond);

}  // namespace
