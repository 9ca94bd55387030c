// Written here rather than taken from a library: the encode sets must be the
// URL Standard's to the byte, which general-purpose escapers are not.
#include "lib/percent_encoding.h"

#include <cstdint>

namespace tovik {
namespace {

// Letters, digits and - . _ ~ are the only bytes that kSegment leaves alone; every other byte
// there, non-ASCII included, is escaped.
bool is_unreserved(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Every set but kSegment escapes bytes below 0x20, DEL and all non-ASCII bytes, plus space, double
// quote, < and >; each case below adds its own extras, so in kPath a '?' is escaped but a '&' is
// not.
bool in_set(unsigned char byte, EncodeSet set) {
  if (set == EncodeSet::kSegment) return !is_unreserved(byte);
  if (byte < 0x20 || byte > 0x7E) return true;
  const auto among = [byte](std::string_view chars) {
    return chars.find(static_cast<char>(byte)) != std::string_view::npos;
  };
  if (among(" \"<>")) return true;
  switch (set) {
    case EncodeSet::kFragment:
      return byte == '`';
    case EncodeSet::kSpecialQuery:
      return among("#'");
    case EncodeSet::kPath:
      return among("#?^`{}");
    case EncodeSet::kUserinfo:
      return among("#?^`{}/:;=@[\\]|");
    case EncodeSet::kSegment:
      break;
  }
  return true;
}

// Accepts hex digits of either case; -1 marks anything else, which percent_decode reads as no
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds 1 to 4 bytes by code point range; U+FFFD, for example, gives EF BF BD.
void append_utf8(std::uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

// Appends without clearing `out`: in kPath the bytes "a b" give "a%20b", and a byte 0xE4 gives
// "%E4" in every set.
void percent_encode(std::string_view bytes, EncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

// A '%' without two hex digits after it, as in "%zz" or a trailing "%4", is copied unchanged;
// "a%2Fb" gives "a/b". The result may hold bytes that are not UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The decoder of the Encoding Standard: a sequence that breaks off yields one
// U+FFFD and the byte that broke it is read again.
std::string utf8_decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::uint32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  // Bounds for the next continuation byte; lead bytes E0, ED, F0 and F4 narrow them for their
  // first continuation only, shutting out overlong forms, surrogates and code points above
  // U+10FFFF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07;
      } else {
        // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence, and each becomes one
        // U+FFFD.
        append_utf8(kReplacement, out);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(kReplacement, out);
      // The breaking byte is read again as a possible lead, so E2 82 41 gives U+FFFD and then 'A'.
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen == needed) {
      append_utf8(code_point, out);
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  // Input that ends inside a sequence adds one final U+FFFD.
  if (needed != 0) append_utf8(kReplacement, out);
  return out;
}

// True exactly when decoding changes nothing; a U+FFFD already in the input decodes to itself and
// still counts as valid.
bool is_valid_utf8(std::string_view bytes) { return utf8_decode_lossy(bytes) == bytes; }

}  // namespace tovik
