// Encode sets, percent-decoding and the lossy UTF-8 decoder.
#include "lib/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

struct EncodeCase {
  EncodeSet set;
  const char* expected;
};

TEST(PercentEncoding, EachSetEncodesItsOwnCharacters) {
  // Controls and non-ASCII bytes are encoded by every set; sets differ on the rest, so
  // special-query encodes the apostrophe but not the backtick while path does the opposite, '%' is
  // encoded only by the segment set, and '~' by none.
  const std::string input = std::string("a \"#<>'`?^{}/:;=@[\\]|%~\x01\x7F") + "\xC3\xA9";
  const EncodeCase cases[] = {
      {EncodeSet::kFragment, "a%20%22#%3C%3E'%60?^{}/:;=@[\\]|%~%01%7F%C3%A9"},
      {EncodeSet::kSpecialQuery, "a%20%22%23%3C%3E%27`?^{}/:;=@[\\]|%~%01%7F%C3%A9"},
      {EncodeSet::kPath, "a%20%22%23%3C%3E'%60%3F%5E%7B%7D/:;=@[\\]|%~%01%7F%C3%A9"},
      {EncodeSet::kUserinfo,
       "a%20%22%23%3C%3E'%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%~%01%7F%C3%A9"},
      {EncodeSet::kSegment,
       "a%20%22%23%3C%3E%27%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%25~%01%7F%C3%A9"},
  };
  for (const EncodeCase& c : cases) {
    std::string out;
    // The encoded form is appended to out.
    percent_encode(input, c.set, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PercentEncoding, SegmentSetKeepsOnlyUnreservedBytes) {
  std::string out;
  // Only letters, digits and "-._~" survive; each sub-delimiter becomes an escape with uppercase
  // hex.
  percent_encode("AZaz09-._~!$&()*+,", EncodeSet::kSegment, out);
  EXPECT_EQ(out, "AZaz09-._~%21%24%26%28%29%2A%2B%2C");
}

TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  // Hex digits of either case are read; a '%' not followed by two hex digits stays literal, so in
  // "%%41" the first '%' is kept and "%41" becomes A.
  EXPECT_EQ(percent_decode("%41%6a%2B"), "Aj+");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%g1%"), "%g1%");
  // Decoding %00 yields one NUL byte, so the result's length is 1.
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

struct Utf8Case {
  std::string input;
  std::string expected;
};

TEST(PercentEncoding, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A byte that cannot begin a valid sequence, or one that leaves a valid range such as the
  // surrogate or the above-U+10FFFF case, yields one replacement each; a sequence cut short yields
  // one for all its bytes, and the interrupting ASCII byte is kept.
  const Utf8Case cases[] = {
      {"abc \xE5\xBE\xAE \xF0\x9F\x98\x80", "abc \xE5\xBE\xAE \xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", fffd},                           // cut short at the end
      {"\xE5\xBEx", fffd + "x"},                        // cut short by an ASCII byte
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(utf8_decode_lossy(c.input), c.expected);
    // Valid input is exactly the input that lossy decoding leaves unchanged.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

}  // namespace
}  // namespace tovik
