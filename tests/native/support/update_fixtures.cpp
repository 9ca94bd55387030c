// Update test fixtures over the `tar` and `minisign` commands.
#include "support/update_fixtures.h"

#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

// The current process's environment: run_program's children get it unchanged, and spawn_child
// appends it after the extra entries.
extern char** environ;

namespace tovik::testing {

namespace fs = std::filesystem;

namespace {

// The buffer holds 4 characters for every 3 input bytes, rounded up, plus one for the terminating
// NUL that EVP_EncodeBlock writes. Resizing to the returned length drops that NUL: 5 bytes take 4
// * ((5 + 2) / 3) + 1 = 9 characters and come back as 8.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Always eight bytes, lowest first: 0x0102 gives "\x02\x01" followed by six zero bytes.
std::string little_endian(std::uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Ed25519's public key for a 32-byte seed.
std::string public_key_of(const std::string& seed) {
  // Owned with EVP_PKEY_free, so the key is freed on the throwing path too. A null key, from a
  // seed that OpenSSL rejects, is refused below together with a failed extraction.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                   seed.size()),
      EVP_PKEY_free);
  std::string out(32, '\0');
  // In-out length: the buffer size goes in, and the count of bytes written comes out.
  std::size_t length = out.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
    throw std::runtime_error("cannot derive an Ed25519 key");
  return out;
}

}  // namespace

// Reads the whole file in binary mode. A path that cannot be opened throws instead of answering
// "".
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only regular files get keys, so empty directories leave no trace. is_regular_file follows links,
// so a link to a file counts. The iterator does not descend into linked directories.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  return files;
}

int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers point into `args`, which outlives the spawn. The null entry ends argv as exec
  // requires.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The tools' chatter stays out of the test log.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp looks the program up on PATH. A nonzero result means nothing started, which
  // throws rather than returning a status.
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal answers -1 here, unlike exit_of's -signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::string output_file(const TempDir& dir) { return dir.file("stdout"); }

// Starts the child without waiting for it; the caller must reap it with waitpid. Standard output
// goes to `output`, which is created or truncated with mode 0600. Standard error is left as is.
pid_t spawn_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                  const std::string& output) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The extra entries first: the first of a name is the one a program reads.
  std::vector<char*> envp;
  for (const auto& entry : extra_env) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// A normal exit gives its status, and a signal gives its negative number. A SIGKILL, for example,
// gives -9, which the tests compare with -SIGKILL.
int exit_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

}  // namespace

ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  // The TempDir lives until after read_file below, so the output file is still there to be read.
  TempDir dir;
  const std::string output = output_file(dir);
  pid_t pid = spawn_child(args, extra_env, output);
  int status = 0;
  waitpid(pid, &status, 0);
  return ChildRun{exit_of(status), read_file(output)};
}

PausedChild::PausedChild(const std::vector<std::string>& args, const std::string& step)
    : pid_(spawn_child(args, {"TOVIK_TEST_UPDATE_PAUSE_AT=" + step}, output_file(dir_))) {}

PausedChild::~PausedChild() {
  // pid_ is 0 once the child has been reaped. In that case nothing is signalled. Otherwise the
  // child is killed and reaped so that no zombie remains.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

bool PausedChild::wait_until_paused() {
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops itself as well as when it ends. A failed
  // waitpid answers false and keeps pid_.
  if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  // The child ended before reaching the step. Its status is kept for resume, and pid_ is cleared
  // so that neither resume nor the destructor signals a reaped pid.
  ended_ = exit_of(status);
  pid_ = 0;
  return false;
}

ChildRun PausedChild::resume() {
  int status = 0;
  // When wait_until_paused saw the child end, no signal is sent. The status recorded then is
  // returned with the output.
  if (pid_ > 0) {
    ::kill(pid_, SIGCONT);
    waitpid(pid_, &status, 0);
    ended_ = exit_of(status);
    pid_ = 0;
  }
  return ChildRun{ended_, read_file(output_file(dir_))};
}

std::string update_child() { return TOVIK_UPDATE_CHILD; }

std::string runnable(const std::string& label, const std::string& version) {
  // The script echoes `version` whatever its arguments, so `--version` prints it. The label line
  // makes the scripts of two labels differ in bytes.
  return "#!/bin/sh\n# " + label + "\necho " + version + "\n";
}

std::string make_archive(const std::map<std::string, std::string>& files) {
  TempDir dir;
  fs::path content = dir.path() / "content";
  fs::create_directories(content);
  // Only files whose base name is "tovik-desk" get the executable flag. `-C content .` then packs
  // the members under "./".
  for (const auto& [name, text] : files) write_file(content / name, text, fs::path(name).filename() == "tovik-desk");
  fs::path archive = dir.path() / "update.tar.gz";
  if (run_program({"tar", "-czf", archive.string(), "-C", content.string(), "."}) != 0)
    throw std::runtime_error("tar failed");
  return read_file(archive);
}

std::string make_archive_of(const fs::path& base, const std::vector<std::string>& members) {
  TempDir dir;
  fs::path archive = dir.path() / "update.tar.gz";
  // -P keeps leading "/" and ".." in member names, so absolute and parent paths reach the archive
  // as given. The members come last, so an argument such as --files-from passes through to tar.
  std::vector<std::string> args{"tar", "-czPf", archive.string(), "-C", base.string()};
  args.insert(args.end(), members.begin(), members.end());
  if (run_program(args) != 0) throw std::runtime_error("tar failed");
  return read_file(archive);
}

TestSigningKey::TestSigningKey(std::uint8_t seed, std::uint64_t key_id) {
  // The one seed byte is repeated 32 times, so the same byte always gives the same key pair.
  const std::string secret_seed(32, static_cast<char>(seed));
  const std::string public_key = public_key_of(secret_seed);
  const std::string id = little_endian(key_id);
  char comment[64];
  // PRIX64 prints the key id in upper-case hex without leading zeros.
  std::snprintf(comment, sizeof comment, "untrusted comment: minisign public key %" PRIX64 "\n", key_id);
  // The key line is the Base64 of 42 bytes: the two algorithm bytes, the 8-byte little-endian id,
  // and the 32-byte public key.
  write_file(dir_.path() / "key.pub", comment + base64("Ed" + id + public_key) + "\n");
  // minisign's unencrypted secret key: algorithms, an unused key-derivation
  // block, the key id, the secret key (seed and public key) and a checksum
  // that minisign leaves zero for keys without a password.
  const std::string secret = std::string("Ed\0\0B2", 6) + std::string(48, '\0') + id + secret_seed + public_key +
                             std::string(32, '\0');
  write_file(dir_.path() / "key.sec", "untrusted comment: minisign encrypted secret key\n" + base64(secret) + "\n");
}

TestSigningKey::TestSigningKey(FromTheTool) {
  // -W makes a key without a password, as sign needs, and -q keeps minisign quiet.
  if (run_program({"minisign", "-G", "-W", "-q", "-p", (dir_.path() / "key.pub").string(), "-s",
                   (dir_.path() / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string TestSigningKey::sign(const std::string& data, const std::string& trusted_comment, bool legacy) const {
  TempDir work;
  fs::path file = work.path() / "update.tar.gz";
  // The data goes into a fresh directory. minisign then writes its signature beside the file as
  // update.tar.gz.minisig, which is read back below.
  write_file(file, data);
  std::vector<std::string> args{"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-t", trusted_comment,
                                "-m", file.string()};
  // Inserted right after "-S", ahead of the key arguments.
  if (legacy) args.insert(args.begin() + 2, "-l");
  if (run_program(args) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(file.string() + ".minisig");
}

std::string TestSigningKey::public_key_file() const { return read_file(dir_.path() / "key.pub"); }

// Encodes the whole two-line file, comment line included, and not only the key line.
std::string TestSigningKey::public_key_setting() const { return base64(public_key_file()); }

}  // namespace tovik::testing
