// Incoming and the inbox reply: reading edge cases and the event payload.
#include "lib/incoming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// One row of the reply table: the text given to InboxResponse::deserialize and either the ids it
// must yield or the exact failure text.
struct ReplyCase {
  // Label streamed into every assertion message so a failing row can be found.
  const char* behaviour;
  std::string text;
  std::vector<std::string> ids;  // the ids read, in order, when `error` is empty
  // Exact failure text; an empty value means the reading must succeed.
  std::string error;
};

// Well-formed elements with keys in the declared order id, message, anonymous, senderName; they
// differ only in id, so the ids read show both order and repetition.
const std::string kLine1 = R"({"id":"1","message":"hi","anonymous":false,"senderName":"A"})";
const std::string kLine2 = R"({"id":"2","message":"yo","anonymous":true,"senderName":"B"})";

// A reply is all or nothing: a fault in any element, even one after good elements, fails the whole
// reply, so those rows expect no ids. Unknown keys are skipped at both levels, while a known key
// given twice fails. The array forms read by position: the reply as one element, each element as
// four values in declared order.
TEST(IncomingTest, InboxReplyReadingRules) {
  const ReplyCase cases[] = {
      {"three lines in order", "{\"messages\":[" + kLine1 + "," + kLine2 + "," + kLine1 + "]}", {"1", "2", "1"}, ""},
      {"no lines", R"({"messages":[]})", {}, ""},
      {"extra top-level key", "{\"cursor\":{\"x\":1},\"messages\":[" + kLine1 + "]}", {"1"}, ""},
      {"extra keys inside an element",
       R"({"messages":[{"id":"9","extra":[1],"message":"m","anonymous":true,"senderName":"s","more":null}]})", {"9"},
       ""},
      {"white space around the reply", "\r\n {\"messages\":[]}\t\n", {}, ""},
      {"array form of the reply", "[[" + kLine2 + "]]", {"2"}, ""},
      {"array form of an element", R"({"messages":[["7","m",true,"s"]]})", {"7"}, ""},
      {"second element without senderName",
       "{\"messages\":[" + kLine1 + R"(,{"id":"2","message":"m","anonymous":true}]})", {}, "missing field `senderName`"},
      {"id a number", R"({"messages":[{"id":2,"message":"m","anonymous":true,"senderName":"s"}]})", {},
       "invalid type: integer `2`, expected a string"},
      {"anonymous 0", R"({"messages":[{"id":"2","message":"m","anonymous":0,"senderName":"s"}]})", {},
       "invalid type: integer `0`, expected a boolean"},
      {"anonymous 1 after a good line",
       "{\"messages\":[" + kLine1 + R"(,{"id":"2","message":"m","anonymous":1,"senderName":"s"}]})", {},
       "invalid type: integer `1`, expected a boolean"},
      {"message null", R"({"messages":[{"id":"2","message":null,"anonymous":true,"senderName":"s"}]})", {},
       "invalid type: null, expected a string"},
      {"key given twice in an element",
       R"({"messages":[{"id":"2","id":"3","message":"m","anonymous":true,"senderName":"s"}]})", {},
       "duplicate field `id`"},
      {"messages given twice", "{\"messages\":[],\"messages\":[" + kLine1 + "]}", {}, "duplicate field `messages`"},
      {"element array form too short", R"({"messages":[["7","m",true]]})", {},
       "invalid length 3, expected struct Incoming with 4 elements"},
      {"element array form too long", R"({"messages":[["7","m",true,"s",1]]})", {},
       "invalid length 5, expected fewer elements in array"},
      {"element that is no record", R"({"messages":["hi"]})", {},
       "invalid type: string \"hi\", expected struct Incoming"},
      {"messages missing", R"({"lines":[]})", {}, "missing field `messages`"},
      {"messages null", R"({"messages":null})", {}, "invalid type: null, expected a sequence"},
      {"messages an object", R"({"messages":{}})", {}, "invalid type: map, expected a sequence"},
      {"empty array form", "[]", {}, "invalid length 0, expected struct InboxResponse with 1 element"},
      {"text after the reply", R"({"messages":[]} ok)", {}, "trailing characters at line 1 column 17"},
      {"malformed unknown value", R"({"x":[1,],"messages":[]})", {}, "expected value at line 1 column 9"},
      {"empty body", "", {}, "EOF while parsing a value at line 1 column 0"},
  };
  for (const ReplyCase& c : cases) {
    Result<InboxResponse> reply = InboxResponse::deserialize(c.text);
    // A row with a failure text must not succeed; `continue` keeps the id comparison from reading
    // a failed result.
    if (!c.error.empty()) {
      ASSERT_FALSE(reply.ok()) << c.behaviour;
      EXPECT_EQ(reply.error(), c.error) << c.behaviour;
      continue;
    }
    // Streaming the error makes an unexpected failure show its cause.
    ASSERT_TRUE(reply.ok()) << c.behaviour << ": " << reply.error();
    std::vector<std::string> ids;
    // Only the ids are compared here; the other fields are checked by ReadsEveryFieldUnchanged.
    for (const Incoming& line : reply->messages) ids.push_back(line.id);
    EXPECT_EQ(ids, c.ids) << c.behaviour;
  }
}

TEST(IncomingTest, ReadsEveryFieldUnchanged) {
  // A 100000-byte message checks that reading puts no length cap on a string.
  const std::string long_message(100000, 'x');
  Result<InboxResponse> reply = InboxResponse::deserialize(
      R"({"messages":[{"senderName":"\u5c0f\u660e","anonymous":true,"message":")" + long_message + R"(","id":"a/b"}]})");
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ(reply->messages.size(), 1u);
  // Aggregate order is id, message, anonymous, senderName.
  EXPECT_EQ(reply->messages[0], (Incoming{"a/b", long_message, true, "\xE5\xB0\x8F\xE6\x98\x8E"}));
}

TEST(IncomingTest, BodyIsCompactInDeclaredOrder) {
  // The message holds raw UTF-8 bytes, a line feed and quotes, to show which bytes body() escapes.
  const Incoming line{"42", "\xE4\xBD\xA0\xE5\xA5\xBD\n\"!\"", false, "Ann"};
  // Keys follow the declared order, not alphabetical order (which would put anonymous first); the
  // line feed and quotes are escaped, the UTF-8 bytes are written as they are, and no spaces
  // separate tokens.
  EXPECT_EQ(line.body(), "{\"id\":\"42\",\"message\":\"\xE4\xBD\xA0\xE5\xA5\xBD\\n\\\"!\\\"\",\"anonymous\":false,"
                         "\"senderName\":\"Ann\"}");
}

TEST(IncomingTest, BodyReadsBackToTheLine) {
  const Incoming line{"id-1", "m", true, "S"};
  // Round trip: body() is parsed back by the generic JSON layer and read as an Incoming, which
  // must compare equal to the line it came from.
  Result<JsonDoc> doc = parse_json(line.body());
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(*Incoming::deserialize(doc->root()), line);
}

}  // namespace
}  // namespace tovik
