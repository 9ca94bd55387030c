// Fixtures for the update tests: temporary directories, archives packed by
// the `tar` command, key pairs written from a fixed seed (or made by
// `minisign -G`) and signatures made by the real `minisign` command, and the
// update child process whose exit, output and peak memory a test inspects.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

// How a child process ended: its exit status (or -signal) and its standard
// output.
struct ChildRun {
  int status = 0;
  std::string output;
};
// Runs the program with these extra environment entries ("NAME=value").
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
// A child that stops itself at an installation step (the test hook
// TOVIK_TEST_UPDATE_PAUSE_AT), so that a test can act while it waits there;
// killed when dropped still running.
class PausedChild {
 public:
  PausedChild(const std::vector<std::string>& args, const std::string& step);
  ~PausedChild();
  PausedChild(const PausedChild&) = delete;
  PausedChild& operator=(const PausedChild&) = delete;

  // True once the child has stopped at the step; false when it ended first.
  bool wait_until_paused();
  // Lets it go on and waits for its end.
  ChildRun resume();

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  int ended_ = 0;
};

// The update child (tests/native/child): see its usage there.
std::string update_child();

// The version the update child installs archives as.
inline constexpr char kChildInstallVersion[] = "0.6.3";

// A program that answers `--version` with `version` and status 0; `label`
// tells programs apart.
std::string runnable(const std::string& label, const std::string& version = kChildInstallVersion);

// A tar.gz packed by `tar` from the listed files (relative path -> content;
// files whose name is "tovik-desk" are made executable) or, with `members`,
// of those exact member names taken relative to `base`.
std::string make_archive(const std::map<std::string, std::string>& files);
std::string make_archive_of(const std::filesystem::path& base, const std::vector<std::string>& members);

// A minisign key pair without a password.
class TestSigningKey {
 public:
  // The same key pair for the same seed on every run; minisign writes the
  // key id into the comment without leading zeros, as it does for its own.
  explicit TestSigningKey(std::uint8_t seed, std::uint64_t key_id = 0x5D1C0FFEE0A11CE5);
  // A fresh random key pair made by `minisign -G`.
  struct FromTheTool {};
  explicit TestSigningKey(FromTheTool);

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
