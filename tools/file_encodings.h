// Encodings the generator applies to input files: brotli compression, the
// script hash source of a text, and decoding a PNG to raw RGBA pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::tools {

std::string read_file(const std::string& path);

// One brotli stream at the highest quality; checked by decoding it again.
std::string brotli_compress(std::string_view bytes, bool text);

// Standard Base64 with padding, on one line.
std::string base64(std::string_view bytes);

// The text with every CRLF and every lone CR written as LF.
std::string with_lf_line_endings(std::string_view text);

// "'sha256-" + Base64(SHA-256(text with LF line endings)) + "'".
std::string script_hash_source(std::string_view text);

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

RgbaImage decode_png_rgba(const std::string& path);

}  // namespace tovik::tools
