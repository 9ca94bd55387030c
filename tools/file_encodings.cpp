// Brotli (libbrotli), SHA-256 and Base64 (OpenSSL) and PNG decoding (libpng)
// for the generator. Every failure throws: a build with a bad input stops.
#include "file_encodings.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovik::tools {

// Reads the whole file as raw bytes, so text files keep their own line endings; only a failure to
// open throws.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli_compress(std::string_view bytes, bool text) {
  // The buffer starts at the encoder's worst-case output size, so the one-shot call needs no
  // retry; size goes in as that capacity and comes back as the real compressed length.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  // The stream is decoded back into a buffer exactly as large as the input and compared byte for
  // byte, so a stream that does not round-trip stops the build instead of being embedded.
  std::string check(bytes.size(), '\0');
  std::size_t decoded = check.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()),
                              &decoded, reinterpret_cast<std::uint8_t*>(check.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != bytes.size() || check != bytes) {
    throw std::runtime_error("brotli stream does not decode to its input");
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes; 32 bytes give 4 × 11 + 1 = 45, and resizing to the 44 written drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Both CR LF and a lone CR become one LF: "a\r\nb\rc" gives "a\nb\nc".
std::string with_lf_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The digest is taken over the LF-normalized text, so the line endings of the checkout do not
// change the hash.
std::string script_hash_source(std::string_view text) {
  const std::string lf = with_lf_line_endings(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(lf.data(), lf.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return "'sha256-" + base64(std::string_view(reinterpret_cast<const char*>(digest), digest_size)) +
         "'";
}

RgbaImage decode_png_rgba(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error("cannot read PNG " + path + ": " + image.message);
  }
  // Setting RGBA after the header read makes libpng convert any input format; PNG_IMAGE_SIZE then
  // gives width × height × 4, 4096 bytes for 32 × 32, and stride 0 packs the rows.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage result;
  result.width = image.width;
  result.height = image.height;
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot decode PNG " + path + ": " + message);
  }
  return result;
}

}  // namespace tovik::tools
