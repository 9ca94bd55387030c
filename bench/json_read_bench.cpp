// Reading a hostile inbox reply as large as a reply may be: objects nested
// almost to the depth limit under long keys, then a long run of small
// objects that each repeat a key. The reader's cost must stay in proportion
// to the text, as the plain library parser's does (the second benchmark).
#include <benchmark/benchmark.h>

#include <string>

#include "lib/http_client.h"
#include "lib/incoming.h"
#include "lib/json.h"

namespace {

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

void BM_ReadHostileInboxReply(benchmark::State& state) {
  const std::string text = hostile_reply(static_cast<std::size_t>(state.range(0)));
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
BENCHMARK(BM_ReadHostileInboxReply)->RangeMultiplier(4)->Range(1 << 20, tovik::kHttpMaxBodyBytes)->Unit(benchmark::kMillisecond);

void BM_PlainParseHostileInboxReply(benchmark::State& state) {
  const std::string text = hostile_reply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = tovik::Json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainParseHostileInboxReply)->RangeMultiplier(4)->Range(1 << 20, tovik::kHttpMaxBodyBytes)->Unit(benchmark::kMillisecond);

}  // namespace
