// minisign verification: the two published examples of minisign's own
// documentation key (legacy and prehashed), signatures made by the real
// `minisign` command (with keys it makes and keys written from a fixed seed,
// such as one whose id begins with zeros), and each kind of tampering.
#include "lib/minisign.h"

#include <gtest/gtest.h>

#include "support/update_fixtures.h"

namespace tovik {
namespace {

// Public key in its one-line base64 form; its id prints as E7620F1842B4E81F.
constexpr const char* kDocKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
// Four lines: untrusted comment, signature line, trusted comment, and the last line that signs the
// trusted comment.
constexpr const char* kDocLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+dP9eKL8OC351vwIasSSbXxwA=\n"
    "trusted comment: timestamp:1555779966\tfile:test\n"
    "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==\n";
// Same key and layout in the prehashed form, which parse_signature flags as prehashed.
constexpr const char* kDocPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=\n"
    "trusted comment: timestamp:1633700835\tfile:test\tprehashed\n"
    "wLMDjy9FLAuxZ3q4NlEvkgtyhrr0gtTu6KC4KBJdITbbOeAi1zBIYo0v4iTgt8jJpIidRJnp94ABQkJAgAooBQ==\n";

TEST(MinisignTest, VerifiesThePublishedExamples) {
  auto key = parse_public_key(kDocKey);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "E7620F1842B4E81F");
  // Both forms must verify the same message and refuse it, with the same failure text, when one
  // letter changes case.
  for (const char* text : {kDocLegacy, kDocPrehashed}) {
    auto signature = parse_signature(text);
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_TRUE(verify_signature(*key, *signature, "test").ok()) << text;
    EXPECT_EQ(verify_signature(*key, *signature, "tesT").error(), "the signature does not match the archive");
  }
  EXPECT_FALSE(parse_signature(kDocLegacy)->prehashed);
  EXPECT_TRUE(parse_signature(kDocPrehashed)->prehashed);
}

TEST(MinisignTest, AcceptsTrailingEmptyLines) {
  // A key file is a comment line then the key line; the two trailing line feeds must be accepted.
  auto key = parse_public_key_file(std::string("untrusted comment: minisign public key E7620F1842B4E81F\n") +
                                   kDocKey + "\n\n");
  ASSERT_TRUE(key.ok()) << key.error();
  // LF, CRLF and several LFs after the last line all leave the signature readable.
  for (const char* ending : {"\n", "\r\n", "\n\n\n"}) {
    auto signature = parse_signature(kDocPrehashed + std::string(ending));
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_TRUE(verify_signature(*key, *signature, "test").ok());
  }
  // One line break inside the text, not at its end, gives five lines, which is refused although
  // trailing empty lines are not.
  std::string gap = kDocPrehashed;
  gap.insert(gap.find("trusted comment:"), "\n");
  EXPECT_EQ(parse_signature(gap).error(), "invalid signature: expected four lines");
}

// What holds for every key the tool makes, whatever its random id: minisign
// writes the id without leading zeros, so neither the file's nor the
// setting's length is fixed.
TEST(MinisignTest, VerifiesTheCommandsSignaturesInBothForms) {
  // Key made by the minisign command, so its id is random and may print with fewer than 16 digits.
  testing::TestSigningKey signer{testing::TestSigningKey::FromTheTool{}};
  auto key = decode_public_key_setting(signer.public_key_setting());
  ASSERT_TRUE(key.ok()) << key.error();
  // The public key file's first line ends with the id as minisign prints it.
  const std::string comment = signer.public_key_file().substr(0, signer.public_key_file().find('\n'));
  const std::string printed_id = comment.substr(comment.rfind(' ') + 1);
  // Left-padding the printed id with zeros to 16 digits must give key_id_text, e.g. AB12345678
  // becomes 000000AB12345678.
  EXPECT_EQ(std::string(16 - printed_id.size(), '0') + printed_id, key_id_text(key->key_id));
  // legacy false asks for a prehashed signature, as the check on prehashed below confirms.
  for (bool legacy : {false, true}) {
    auto signature = parse_signature(signer.sign("archive bytes", "version:0.6.3", legacy));
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "version:0.6.3");
    EXPECT_TRUE(verify_signature(*key, *signature, "archive bytes").ok());
    // A one-byte change in the archive must fail.
    EXPECT_FALSE(verify_signature(*key, *signature, "archive bytez").ok());
  }
}

TEST(MinisignTest, AcceptsAKeyIdWithLeadingZeros) {
  // Fixed seed and an id whose first six hex digits are zero, printed by minisign as AB12345678.
  testing::TestSigningKey signer(7, 0x000000AB12345678);
  ASSERT_TRUE(signer.public_key_file().starts_with("untrusted comment: minisign public key AB12345678\n"));
  // Six bytes shorter than a key whose id has all 16 digits.
  EXPECT_EQ(signer.public_key_setting().size(), 144u);
  auto key = decode_public_key_setting(signer.public_key_setting());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "000000AB12345678");
  std::string text = signer.sign("archive bytes", "version:0.6.3");
  // The untrusted comment is rewritten to name the short id; reading and verifying still succeed,
  // so that line is not matched against the key.
  text.replace(0, text.find('\n'), "untrusted comment: signature from minisign secret key AB12345678");
  auto signature = parse_signature(text);
  ASSERT_TRUE(signature.ok()) << signature.error();
  EXPECT_TRUE(verify_signature(*key, *signature, "archive bytes").ok());
}

TEST(MinisignTest, RefusesATamperedTrustedComment) {
  testing::TestSigningKey signer(1);
  auto key = decode_public_key_setting(signer.public_key_setting()).value();
  std::string text = signer.sign("data", "timestamp:1\tversion:0.6.3");
  // 13 is the length of version:0.6.3; the signature lines are untouched, so only the trusted
  // comment's own signature can catch the change.
  text.replace(text.find("version:0.6.3"), 13, "version:0.6.4");
  auto signature = parse_signature(text);
  ASSERT_TRUE(signature.ok());
  EXPECT_EQ(verify_signature(key, *signature, "data").error(), "the trusted comment does not match its signature");
}

TEST(MinisignTest, RefusesAnotherKeyByItsId) {
  testing::TestSigningKey trusted(1);
  // A second key with another seed and id 0x1234, whose signature must be refused by its id.
  testing::TestSigningKey other(2, 0x1234);
  auto key = decode_public_key_setting(trusted.public_key_setting()).value();
  auto other_key = decode_public_key_setting(other.public_key_setting()).value();
  auto signature = parse_signature(other.sign("data", "version:1.0.0")).value();
  EXPECT_EQ(verify_signature(key, signature, "data").error(),
            "the signature was made with key " + key_id_text(other_key.key_id) + ", not with the trusted key " +
                key_id_text(key.key_id));
  // The same key id with another key's bytes still fails on the signature.
  other_key.key_id = key.key_id;
  // Giving the signature the trusted id passes the id check, so the failure has to come from the
  // signature bytes.
  signature.key_id = key.key_id;
  EXPECT_FALSE(verify_signature(key, signature, "data").ok());
}

TEST(MinisignTest, RefusesMalformedInput) {
  // Empty, cut short, not base64, and four extra characters: each must fail to parse.
  const char* keys[] = {"", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GF", "not base64!",
                        "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3AAAA"};
  for (const char* text : keys) EXPECT_FALSE(parse_public_key(text).ok()) << text;
  EXPECT_FALSE(decode_public_key_setting("%%%").ok());
  EXPECT_FALSE(decode_public_key_setting("").ok());  // an update setting left empty

  std::string sig = kDocLegacy;
  // For the missing trusted comment the search includes the preceding line feed, so it cannot
  // match inside "untrusted comment"; +1 skips that line feed and the 7 bytes of "trusted" become
  // "comment".
  const std::string broken[] = {
      "",
      sig.substr(0, sig.find("trusted comment")),                        // two lines
      "x" + sig,                                                          // no untrusted comment
      std::string(sig).replace(sig.find("\ntrusted comment:") + 1, 7, "comment"),  // no trusted comment
      std::string(sig).replace(sig.find("RWQf"), 4, "RXQf"),              // unknown algorithm
      std::string(sig).replace(sig.find("QtKM"), 4, "QtK"),               // short global signature
  };
  for (const auto& text : broken) EXPECT_FALSE(parse_signature(text).ok()) << text;
}

}  // namespace
}  // namespace tovik
