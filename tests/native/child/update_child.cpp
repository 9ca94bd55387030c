// The update child: runs one installation or one whole update in a process
// of its own, so that a test can kill it part way, give it a small file
// system or a file-size limit, and read its peak memory. It prints "ok" or
// the failure text and exits 0; status 2 means it could not set itself up.
//
// Archives are installed as version 0.6.3, the version the tests' programs
// print (support/update_fixtures.h).
//
//   update_child install ARCHIVE PROGRAM_DIR
//   update_child install-on-tmpfs ARCHIVE ROOT SIZE
//       mounts a tmpfs of SIZE at ROOT (run it in a mount namespace of its
//       own), makes ROOT/tovik-desk holding an old program, and installs
//   update_child install-with-file-limit ARCHIVE PROGRAM_DIR BYTES
//       installs with every file it writes limited to BYTES
//   update_child update-mounted PROGRAM_DIR
//       mounts a tmpfs at PROGRAM_DIR itself (run it in a mount namespace of
//       its own), puts a marked program there, and starts an update from an
//       address where nothing answers
//   update_child as-owner COMMAND ...
//       runs COMMAND without any capability, so that even a root user meets
//       the permissions of the files it owns
//   update_child update FEED KEY_SETTING PROGRAM_DIR MAX_ARCHIVE MAX_UNPACKED
//       checks the feed and downloads, verifies and installs what it offers,
//       then prints its own peak resident memory ("peak <n> kB"; measured
//       here, since what a parent learns of a child's peak includes its own
//       memory at the moment it started the child)
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/update_component.h"
#include "shell/linux/install_platform.h"

namespace {

namespace fs = std::filesystem;
using tovik::InstallTarget;

int report(const tovik::Status& status) {
  std::printf("%s\n", status ? "ok" : status.error().c_str());
  return 0;
}

int setup_failed(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 2;
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr char kVersion[] = "0.6.3";

// Under the lock, as every installation is.
tovik::Status install_locked(const std::string& archive, const fs::path& program_dir) {
  auto lock = tovik::InstallLock::take(InstallTarget{program_dir, "tovik-desk", tovik::shell::linux_install_platform()});
  if (!lock) return lock.failure();
  return tovik::install_archive(archive, *lock, kVersion);
}

void put_old_program(const fs::path& program_dir) {
  fs::create_directories(program_dir);
  std::ofstream(program_dir / tovik::kOwnDirectoryMarker);
  std::ofstream(program_dir / "tovik-desk") << "#!/bin/sh\n";
  fs::permissions(program_dir / "tovik-desk", fs::perms::owner_all);
}

int install(const char* archive, const fs::path& program_dir) { return report(install_locked(read_all(archive), program_dir)); }

int update_mounted(const fs::path& program_dir) {
  if (::mount("tmpfs", program_dir.c_str(), "tmpfs", 0, "size=64k") != 0)
    return setup_failed(std::string("no tmpfs: ") + std::strerror(errno));
  put_old_program(program_dir);
  tovik::AvailableUpdate update;
  update.version = kVersion;
  update.archive_url = "https://127.0.0.1:1/tovik-desk.tar.gz";
  update.target = InstallTarget{program_dir, "tovik-desk", tovik::shell::linux_install_platform()};
  update.download_limit = std::chrono::seconds(10);
  return report(tovik::download_and_install(update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}));
}

int install_on_tmpfs(const char* archive_path, const fs::path& root, const std::string& size) {
  // Read before mounting: the archive may lie under ROOT.
  const std::string archive = read_all(archive_path);
  if (::mount("tmpfs", root.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
    return setup_failed(std::string("no tmpfs: ") + std::strerror(errno));
  const fs::path program_dir = root / "tovik-desk";
  put_old_program(program_dir);
  return report(install_locked(archive, program_dir));
}

int install_with_file_limit(const char* archive, const fs::path& program_dir, rlim_t bytes) {
  // Past the limit a write fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string data = read_all(archive);
  rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return setup_failed("no file-size limit");
  return report(install_locked(data, program_dir));
}

int update(char** args) {
  tovik::UpdaterSettings settings;
  settings.feed = args[0];
  settings.public_key = args[1];
  settings.current_version = "0.6.2-beta.5";
  settings.target = {args[2], "tovik-desk", tovik::shell::linux_install_platform()};
  settings.limits.max_archive = std::strtoull(args[3], nullptr, 10);
  settings.limits.install.max_unpacked = std::strtoull(args[4], nullptr, 10);
  auto checker = tovik::make_update_checker(settings);
  if (!checker) return setup_failed(checker.error());
  auto found = checker->check();
  if (!found) return report(found.failure());
  if (!found->has_value()) return setup_failed("no update offered");
  report(tovik::download_and_install(**found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}));
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::printf("peak %lld kB\n", std::atoll(line.c_str() + 6));
  }
  return 0;
}

bool drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return ::syscall(SYS_capset, &header, none) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "as-owner") {
    if (!drop_capabilities()) return setup_failed("cannot drop capabilities");
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "install" && argc == 4) return install(argv[2], argv[3]);
  if (command == "install-on-tmpfs" && argc == 5) return install_on_tmpfs(argv[2], argv[3], argv[4]);
  if (command == "install-with-file-limit" && argc == 5)
    return install_with_file_limit(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (command == "update-mounted" && argc == 3) return update_mounted(argv[2]);
  if (command == "update" && argc == 7) return update(argv + 2);
  return setup_failed("usage: see tests/native/child/update_child.cpp");
}
