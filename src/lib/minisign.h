// Verification of minisign signatures with libsodium, as the `minisign` tool
// makes them: Ed25519 over the file itself (legacy algorithm "Ed") or over
// its BLAKE2b-512 hash (prehashed algorithm "ED"), plus the global signature
// over the signature and the trusted comment, which binds that comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key line of a public-key file ("RW..."); fails with "invalid public key: <reason>".
Result<MinisignPublicKey> parse_public_key(std::string_view key_line);
// The two-line public-key file (a comment line, then the key line).
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// The built-in setting: Base64 of the two-line public-key file.
Result<MinisignPublicKey> decode_public_key_setting(std::string_view base64_block);

// The four lines of a signature file; fails with "invalid signature: <reason>".
Result<MinisignSignature> parse_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks the key id, the signature of `data` and the global signature. On
// success the trusted comment is authentic.
Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

}  // namespace tovik
