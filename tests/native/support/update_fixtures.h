// Fixtures for the update tests: temporary directories, archives packed by
// the `tar` command and key pairs and signatures made by the real `minisign`
// command, all at test time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovik::testing {

std::string read_file(const std::filesystem::path& path);
// Every regular file under `dir` by its relative path, with its content.
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir);

// Runs the program found on PATH (no shell) and answers its exit status.
int run_program(const std::vector<std::string>& args);

// A tar.gz packed by `tar` from the listed files (relative path -> content;
// files whose name is "tovik-desk" are made executable) or, with `members`,
// of those exact member names taken relative to `base`.
std::string make_archive(const std::map<std::string, std::string>& files);
std::string make_archive_of(const std::filesystem::path& base, const std::vector<std::string>& members);

// A minisign key pair without a password.
class TestSigningKey {
 public:
  TestSigningKey();
  // The signature file that `minisign -S` writes for `data`, with this
  // trusted comment; `legacy` signs the file itself instead of its hash.
  std::string sign(const std::string& data, const std::string& trusted_comment, bool legacy = false) const;
  // The two-line public-key file, and its Base64 as the built-in setting.
  std::string public_key_file() const;
  std::string public_key_setting() const;

 private:
  TempDir dir_;
};

}  // namespace tovik::testing
