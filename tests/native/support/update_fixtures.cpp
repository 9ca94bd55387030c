// Update test fixtures over the `tar` and `minisign` commands.
#include "support/update_fixtures.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tovik::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  return files;
}

int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The tools' chatter stays out of the test log.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_archive(const std::map<std::string, std::string>& files) {
  TempDir dir;
  fs::path content = dir.path() / "content";
  fs::create_directories(content);
  for (const auto& [name, text] : files) write_file(content / name, text, fs::path(name).filename() == "tovik-desk");
  fs::path archive = dir.path() / "update.tar.gz";
  if (run_program({"tar", "-czf", archive.string(), "-C", content.string(), "."}) != 0)
    throw std::runtime_error("tar failed");
  return read_file(archive);
}

std::string make_archive_of(const fs::path& base, const std::vector<std::string>& members) {
  TempDir dir;
  fs::path archive = dir.path() / "update.tar.gz";
  std::vector<std::string> args{"tar", "-czPf", archive.string(), "-C", base.string()};
  args.insert(args.end(), members.begin(), members.end());
  if (run_program(args) != 0) throw std::runtime_error("tar failed");
  return read_file(archive);
}

TestSigningKey::TestSigningKey() {
  if (run_program({"minisign", "-G", "-W", "-q", "-p", (dir_.path() / "key.pub").string(), "-s",
                   (dir_.path() / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string TestSigningKey::sign(const std::string& data, const std::string& trusted_comment, bool legacy) const {
  TempDir work;
  fs::path file = work.path() / "update.tar.gz";
  write_file(file, data);
  std::vector<std::string> args{"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-t", trusted_comment,
                                "-m", file.string()};
  if (legacy) args.insert(args.begin() + 2, "-l");
  if (run_program(args) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(file.string() + ".minisig");
}

std::string TestSigningKey::public_key_file() const { return read_file(dir_.path() / "key.pub"); }

std::string TestSigningKey::public_key_setting() const {
  std::string block = public_key_file();
  std::string out(4 * ((block.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace tovik::testing
