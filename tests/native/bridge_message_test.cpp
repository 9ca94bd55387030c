// The command bridge's message reader: what bridge.js sends is read, every
// other message is refused, and no input makes the reader throw or crash
// (a table of malformed messages, then a bounded mutation fuzz).
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/json.h"

namespace tovik::shell {
namespace {

// The session token the reader is told to expect; a message is only taken as coming from the
// bridge when its token member equals this exactly, so a changed first character or a dropped
// character makes it foreign.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Wraps extra members after the token member, so each argument must begin with a comma:
// message(R"(,"name":"x")") gives {"token":"<kToken>","name":"x"}.
std::string message(const std::string& members) { return "{\"token\":\"" + std::string(kToken) + "\"" + members + "}"; }

TEST(BridgeMessage, ReadsWhatTheBridgeSends) {
  // The args member is a JSON string whose decoded content is handed on as text without being
  // parsed, so the escaped quotes come out as plain quotes.
  Result<BridgeCommand> call = read_bridge_message(message(R"(,"name":"save_config","args":"{\"config\":{}}")"), kToken);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->name, "save_config");
  EXPECT_EQ(call->args.text, R"({"config":{}})");
  EXPECT_FALSE(call->args.is_bytes);

  // Each element of a bytes array becomes one char, so 0 gives an embedded NUL and 255 the byte
  // 0xFF; the length-taking std::string constructor is needed to keep that NUL in the expected
  // value.
  Result<BridgeCommand> bytes = read_bridge_message(message(R"(,"name":"x","bytes":[0,1,255])"), kToken);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->args.text, std::string("\x00\x01\xFF", 3));
  EXPECT_TRUE(bytes->args.is_bytes);

  // Unknown members and any name are left to the dispatcher.
  Result<BridgeCommand> odd = read_bridge_message(message(R"(,"name":"","args":"not json","extra":[1])"), kToken);
  ASSERT_TRUE(odd.ok()) << odd.error();
  // An empty name still passes, since the reader only requires the name to be a string.
  EXPECT_EQ(odd->name, "");
  // The text of args is not checked as JSON here.
  EXPECT_EQ(odd->args.text, "not json");
}

// Each case pairs a label with an input, where nullopt means no text at all, and the exact refusal
// text the reader must give.
TEST(BridgeMessage, RefusesEveryMalformedMessage) {
  struct Case {
    const char* behaviour;
    std::optional<std::string> text;
    const char* refusal;
  };
  // The token member without braces, so cases can place it before, after or beside other members.
  const std::string token = std::string("\"token\":\"") + kToken + "\"";
  const std::string args = R"("name":"get_config","args":"{}")";
  // A quoted string as long as the size limit, so any message holding it is over the limit even
  // before the token and braces are counted.
  const std::string huge_args = "\"" + std::string(kMaxBridgeMessageBytes, 'a') + "\"";
  // Three refusal texts mark how far reading got. kNotFromBridgeText covers anything that is not
  // one JSON object carrying exactly one correct token, and also size, nesting depth, trailing
  // text, a byte-order mark and bad bytes outside strings. kMalformedTextText covers bad UTF-8 or
  // unpaired surrogates inside strings once the right token is present, even when the bad string
  // comes before the token. kMalformedMessageText covers a message with the right token whose name
  // or payload is missing, given twice, of the wrong type, or holds a byte outside 0 to 255.
  const Case cases[] = {
      {"not a text", std::nullopt, kNotFromBridgeText},
      {"empty", "", kNotFromBridgeText},
      {"not JSON", "token name args", kNotFromBridgeText},
      {"an array", "[\"" + std::string(kToken) + "\"]", kNotFromBridgeText},
      {"a string", "\"" + std::string(kToken) + "\"", kNotFromBridgeText},
      {"no token", "{" + args + "}", kNotFromBridgeText},
      {"token a number", "{\"token\":1," + args + "}", kNotFromBridgeText},
      {"token null", "{\"token\":null," + args + "}", kNotFromBridgeText},
      {"token an object", "{\"token\":{\"t\":\"" + std::string(kToken) + "\"}," + args + "}", kNotFromBridgeText},
      {"token an array", "{\"token\":[\"" + std::string(kToken) + "\"]," + args + "}", kNotFromBridgeText},
      {"another token", "{\"token\":\"" + std::string(kToken).replace(0, 1, "f") + "\"," + args + "}",
       kNotFromBridgeText},
      {"token cut short", "{\"token\":\"" + std::string(kToken).substr(1) + "\"," + args + "}", kNotFromBridgeText},
      {"token given twice", "{\"token\":\"x\"," + token + "," + args + "}", kNotFromBridgeText},
      {"trailing text", "{" + token + "," + args + "} x", kNotFromBridgeText},
      {"byte-order mark", "\xEF\xBB\xBF{" + token + "," + args + "}", kNotFromBridgeText},
      // Malformed text is told apart only when the message carries the token.
      {"not UTF-8", "{" + token + ",\"name\":\"get_config\",\"args\":\"\xC3(\"}", kMalformedTextText},
      {"lone surrogate in the arguments", "{" + token + ",\"name\":\"get_config\",\"args\":\"\\ud800\"}",
       kMalformedTextText},
      {"lone trailing surrogate in the arguments", "{" + token + ",\"name\":\"x\",\"args\":\"{\\\"a\\\":\\udc00}\"}",
       kMalformedTextText},
      {"surrogates in the wrong order", "{" + token + ",\"name\":\"x\",\"args\":\"\\udc00\\ud800\"}",
       kMalformedTextText},
      {"lone surrogate in the name", "{" + token + ",\"name\":\"\\udbff\",\"args\":\"{}\"}", kMalformedTextText},
      {"lone surrogate before the token", "{\"name\":\"\\ud800\"," + token + ",\"args\":\"{}\"}",
       kMalformedTextText},
      {"lone surrogate without the token", "{\"name\":\"get_config\",\"args\":\"\\ud800\"}", kNotFromBridgeText},
      {"lone surrogate with another token",
       "{\"token\":\"" + std::string(kToken).replace(0, 1, "f") + "\",\"name\":\"x\",\"args\":\"\\ud800\"}",
       kNotFromBridgeText},
      {"lone surrogate inside the token", "{\"token\":\"\\ud800" + std::string(kToken) + "\"," + args + "}",
       kNotFromBridgeText},
      {"lone surrogate and broken JSON", "{" + token + ",\"name\":\"x\",\"args\":\"\\ud800\",}", kNotFromBridgeText},
      {"not UTF-8 outside a string", "{" + token + "," + args + ",\xC3\xA9}", kNotFromBridgeText},
      {"nested past the limit", "{" + token + "," + args + ",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       kNotFromBridgeText},
      {"longer than the limit", "{" + token + ",\"name\":\"x\",\"args\":" + huge_args + "}", kNotFromBridgeText},
      {"no name", "{" + token + ",\"args\":\"{}\"}", kMalformedMessageText},
      {"name a number", "{" + token + ",\"name\":7,\"args\":\"{}\"}", kMalformedMessageText},
      {"name null", "{" + token + ",\"name\":null,\"args\":\"{}\"}", kMalformedMessageText},
      {"name given twice", "{" + token + ",\"name\":\"a\"," + args + "}", kMalformedMessageText},
      {"no payload", "{" + token + ",\"name\":\"get_config\"}", kMalformedMessageText},
      {"both payloads", "{" + token + "," + args + ",\"bytes\":[]}", kMalformedMessageText},
      {"args an object", "{" + token + ",\"name\":\"get_config\",\"args\":{}}", kMalformedMessageText},
      {"args null", "{" + token + ",\"name\":\"get_config\",\"args\":null}", kMalformedMessageText},
      {"args given twice", "{" + token + ",\"args\":\"[]\"," + args + "}", kMalformedMessageText},
      {"bytes a string", "{" + token + ",\"name\":\"x\",\"bytes\":\"ab\"}", kMalformedMessageText},
      {"byte over 255", "{" + token + ",\"name\":\"x\",\"bytes\":[256]}", kMalformedMessageText},
      {"negative byte", "{" + token + ",\"name\":\"x\",\"bytes\":[-1]}", kMalformedMessageText},
      {"fractional byte", "{" + token + ",\"name\":\"x\",\"bytes\":[1.5]}", kMalformedMessageText},
      {"byte a string", "{" + token + ",\"name\":\"x\",\"bytes\":[\"1\"]}", kMalformedMessageText},
  };
  // Every case must be refused, and with exactly its listed text; the label shows which case
  // failed.
  for (const Case& c : cases) {
    Result<BridgeCommand> call =
        c.text ? read_bridge_message(std::string_view(*c.text), kToken) : read_bridge_message(std::nullopt, kToken);
    ASSERT_FALSE(call.ok()) << c.behaviour;
    EXPECT_EQ(call.error(), c.refusal) << c.behaviour;
  }
}

// An independent judgement of a message the reader accepted: the library's
// own parser must find the same members.
void expect_consistent(const std::string& text, const BridgeCommand& call) {
  // Every text the reader accepted must also parse here as a JSON object.
  const Json parsed = Json::parse(text, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << text;
  // value() falls back to a null Json when the member is absent, so a missing token or name fails
  // the comparison instead of throwing.
  EXPECT_EQ(parsed.value("token", Json()), Json(kToken)) << text;
  EXPECT_EQ(parsed.value("name", Json()), Json(call.name)) << text;
  if (call.args.is_bytes) {
    ASSERT_TRUE(parsed.contains("bytes")) << text;
    // For bytes only the count is compared, since each array element becomes one char: [1,2,3,255]
    // gives four chars.
    EXPECT_EQ(parsed["bytes"].size(), call.args.text.size()) << text;
  } else {
    // For a string payload the reader's text must equal the library's decoded string, escapes
    // resolved.
    EXPECT_EQ(parsed.value("args", Json()), Json(call.args.text)) << text;
  }
}

// Mutations of well-formed messages, with a fixed seed so that a failure can
// be run again: bytes flipped, inserted, deleted, spans repeated and
// members swapped for other JSON values.
TEST(BridgeMessage, MutatedMessagesNeverCrashTheReader) {
  // Starting points: a nested args string, a short one, and a bytes payload, so mutations reach
  // each way of reading the payload.
  const std::vector<std::string> seeds = {
      message(R"(,"name":"save_config","args":"{\"config\":{\"serverUrl\":\"https://a\",\"token\":\"t\"}}")"),
      message(R"(,"name":"complete_delivery","args":"{\"id\":\"m1\"}")"),
      message(R"(,"name":"x","bytes":[1,2,3,255])"),
  };
  // Fragments for the last edit kind: other JSON value types, a number too large for a double,
  // invalid UTF-8 lead bytes, an escaped lone surrogate, structural characters, the member names,
  // and the token itself, so edits can produce duplicate or moved members.
  const std::vector<std::string> pieces = {"null", "1", "-1", "1e999", "\"\"", "{}", "[]", "[[[[", "\"\\u0000\"",
                                           "\xFF", "\xC3", "\"\\ud800\"", ",", ":", "\"token\"", "\"name\"",
                                           "\"args\"", "\"bytes\"", std::string(kToken), "}", "]", "\\"};
  // A fixed seed gives the same 20000 mutated messages on every run, so a failure can be run
  // again.
  std::mt19937 random(20240917);
  // A uniform index in [0, n-1]; n must not be zero, which is why the edit loop stops on an empty
  // text.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    // One to four edits per round.
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = pick(text.size());
      switch (pick(5)) {
        case 0:
          // Overwrites one byte with any value from 0 to 255.
          text[at] = static_cast<char>(pick(256));
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(pick(256)));
          break;
        case 2:
          // Deletes one to eight chars; erase stops at the end of the text when fewer remain.
          text.erase(at, 1 + pick(8));
          break;
        case 3:
          // Repeats a span of up to 16 chars starting at the chosen place; substr is cut short at
          // the end of the text.
          text.insert(at, text.substr(at, 1 + pick(16)));
          break;
        default:
          text.insert(at, pieces[pick(pieces.size())]);
          break;
      }
    }
    Result<BridgeCommand> call = read_bridge_message(std::string_view(text), kToken);
    // A refusal passes only with one of the three known texts; any other text fails the test.
    if (!call) {
      EXPECT_TRUE(call.error() == kNotFromBridgeText || call.error() == kMalformedMessageText ||
                  call.error() == kMalformedTextText)
          << call.error();
      continue;
    }
    ++accepted;
    // Every accepted message is checked against the library's own parse.
    expect_consistent(text, *call);
    // Stops after the first failure so that one bad message does not repeat the same failure
    // thousands of times.
    if (::testing::Test::HasFailure()) break;
  }
  // Some mutations leave a readable message (a changed name or argument).
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace tovik::shell
