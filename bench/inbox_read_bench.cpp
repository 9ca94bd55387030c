// Reading an inbox reply of 1, 10 and 100 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/incoming.h"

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

void BM_ReadInboxReply(benchmark::State& state) {
  const std::string text = inbox_reply(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_ReadInboxReply)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
