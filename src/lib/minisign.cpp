// minisign formats and verification over libsodium.
#include "lib/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace tovik {
namespace {

// These prefixes only identify the comment lines; the text after the untrusted prefix is never
// read, while the text after the trusted prefix is kept and is later bound by the global
// signature.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init runs once, on first use, because a function-local static is initialised once even
// with concurrent callers; every public function below checks this answer before calling
// libsodium.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Exactly `size` bytes of standard Base64, or nothing.
std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text, std::size_t size) {
  // One byte of room beyond `size` tells a longer text apart.
  std::vector<std::uint8_t> out(size + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // The call fails when the text is not Base64, when decoding stops before the end of the text, or
  // when the byte count differs from size; a longer text either overruns the buffer, which
  // libsodium refuses, or leaves length above size.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return std::nullopt;
  // Drops the spare byte so that callers get exactly size bytes.
  out.resize(size);
  return out;
}

// Splits on LF and removes one CR before it, so CRLF files read the same; for example "a\r\nb\n\n"
// gives "a" and "b", and an empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // For the last line, end is npos, and npos + 1 wraps to 0, so without this break the loop
    // would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Empty lines at the end are ignored, as the minisign tool ignores them.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view key_line) {
  if (!sodium_ready()) return fail("invalid public key: libsodium cannot start");
  // 42 bytes: a two-byte algorithm tag, the eight-byte key id and the 32-byte Ed25519 key.
  auto bytes = base64_bytes(key_line, 2 + 8 + 32);
  if (!bytes) return fail("invalid public key: not 42 bytes of Base64");
  // Keys only carry "Ed"; the prehashed tag "ED" appears only in signatures.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("invalid public key: unsupported algorithm");
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  // Trailing empty lines are already dropped, but a blank line between the two lines still counts
  // and is refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("invalid public key: expected a comment line and a key line");
  return parse_public_key(lines[1]);
}

Result<MinisignPublicKey> decode_public_key_setting(std::string_view base64_block) {
  if (!sodium_ready()) return fail("invalid public key: libsodium cannot start");
  // One byte more than needed: an empty vector's data() would be a null
  // pointer, which libsodium must never be given.
  std::vector<std::uint8_t> block(base64_block.size() + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // Unlike base64_bytes, this accepts any length; the decoded text goes to parse_public_key_file,
  // which does the line checks.
  if (sodium_base642bin(block.data(), block.size(), base64_block.data(), base64_block.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64_block.data() + base64_block.size())
    return fail("invalid public key: the setting is not Base64");
  // length bounds the text because the buffer is larger than the decoded bytes.
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(block.data()), length));
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return fail("invalid signature: libsodium cannot start");
  auto lines = lines_of(text);
  // Trailing blank lines are not counted, so a file that ends in them still has four lines.
  if (lines.size() != 4) return fail("invalid signature: expected four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("invalid signature: no untrusted comment line");
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("invalid signature: no trusted comment line");
  // 74 bytes: a two-byte algorithm tag, the eight-byte key id and the 64-byte Ed25519 signature.
  auto main = base64_bytes(lines[1], 2 + 8 + 64);
  if (!main) return fail("invalid signature: the signature line is not 74 bytes of Base64");
  auto global = base64_bytes(lines[3], 64);
  if (!global) return fail("invalid signature: the global signature is not 64 bytes of Base64");

  MinisignSignature signature;
  // verify_signature chooses its path from this flag: "ED" means the BLAKE2b hash was signed, "Ed"
  // means the data itself was signed.
  if ((*main)[0] == 'E' && (*main)[1] == 'D') signature.prehashed = true;
  else if ((*main)[0] == 'E' && (*main)[1] == 'd') signature.prehashed = false;
  else return fail("invalid signature: unsupported algorithm");
  std::copy_n(main->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(main->begin() + 10, 64, signature.signature.begin());
  // Nothing is trimmed, because the global signature covers exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  char digits[3];
  // Walking the bytes backwards prints the last byte first; for example, bytes 01 02 … 08 give
  // "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    // The three-character buffer holds two hex digits and the terminator, and a uint8_t never
    // needs more than two digits.
    std::snprintf(digits, sizeof digits, "%02X", *it);
    out += digits;
  }
  return out;
}

Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
  if (!sodium_ready()) return fail("libsodium cannot start");
  // The ids are compared first, so a file signed with another key gets a text naming both ids
  // instead of a bare mismatch.
  if (signature.key_id != key.key_id)
    return fail("the signature was made with key " + key_id_text(signature.key_id) + ", not with the trusted key " +
                key_id_text(key.key_id));

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified;
  if (signature.prehashed) {
    // A 64-byte output is the BLAKE2b-512 hash that the prehashed form signs, with no key.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (verified != 0) return fail("the signature does not match the archive");

  // The global message is the 64 signature bytes followed directly by the trusted comment, with no
  // separator; checking it ties the comment to this signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("the trusted comment does not match its signature");
  return {};
}

}  // namespace tovik
