// Installing a verified update archive: the tar.gz is unpacked into
// a fresh directory beside the installed program's directory, within size
// limits, checked to hold a program that starts, and switched in by one
// atomic exchange of the two directories. Until that exchange the installed
// version stays untouched; any failure before it removes the unpacked copy
// and leaves the installation as it was.
//
// Only a directory that is the program's own is replaced: one that holds the
// marker file kOwnDirectoryMarker, which packaging writes and every
// installation writes again, so that a program kept in a shared directory
// (such as ~/.local/bin) never takes its neighbours with it; and never a
// mount point, which cannot be renamed.
//
// One installation at a time: an installation holds an InstallLock on the
// program directory's own lock file beside it for its whole run, and
// leftovers are removed only under that lock, so that no process (a second
// session, a start) removes the unpacked copy of an installation still under
// way, while a sibling program directory (a second channel) installs freely.
//
// Test builds only (TOVIK_TEST_HOOKS): TOVIK_TEST_UPDATE_CRASH_AT names a
// step ("unpacking", "unpacked" or "swapped") at which the process kills
// itself, and TOVIK_TEST_UPDATE_PAUSE_AT one at which it stops itself
// (SIGSTOP) until it is continued, so that tests can see what a crash
// leaves behind and what another process meets at that moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

inline constexpr char kOwnDirectoryMarker[] = ".tovik-desk-install";

// Runs a newly unpacked program once and fails unless it starts here within
// the limit and says it is `version`.
using StartCheck = std::function<Status(const std::filesystem::path& program, std::string_view version,
                                        std::chrono::milliseconds limit)>;
// Swaps two directories in one atomic step: each path then names what the
// other named; fails with "cannot switch to the new version: <reason>".
using DirectoryExchange = std::function<Status(const std::filesystem::path& a, const std::filesystem::path& b)>;

// True when the directory is a mount point, which cannot be renamed.
using MountPointCheck = std::function<bool(const std::filesystem::path& directory)>;

// An exclusive lock on a file, held until it is dropped.
class HeldFileLock {
 public:
  virtual ~HeldFileLock() = default;
};
// Takes an exclusive lock on the file at this path without waiting, making
// the file when it is missing and never removing it. Answers null when
// another holder has the lock; fails with the system's reason when the file
// cannot be opened or locked, or is not a regular file.
using FileLockTaker = std::function<Result<std::unique_ptr<HeldFileLock>>(const std::filesystem::path& file)>;

// What an installation needs of the platform, which the program hands in
// with the target: starting processes, swapping directories atomically,
// telling mount points and locking files have no portable form.
struct InstallPlatform {
  StartCheck start_check;
  DirectoryExchange exchange;
  MountPointCheck is_mount_point;
  FileLockTaker lock_file;
};

struct InstallTarget {
  std::filesystem::path directory;  // the installed program's directory
  std::string executable;           // the program's file name inside it
  InstallPlatform platform;
};

struct InstallLimits {
  // The unpacked archive's total size, each entry counting one block of
  // kEntryMinimum bytes beside its content, so that a flood of empty files
  // is bounded too.
  std::uint64_t max_unpacked = std::uint64_t{512} << 20;
  // How long the new program may take to answer `--version`.
  std::chrono::milliseconds start_limit = std::chrono::seconds(10);

  static constexpr std::uint64_t kEntryMinimum = 4096;
};

// "256 MiB" for whole mebibytes, else "<n> bytes": how limits are named.
std::string size_text(std::uint64_t bytes);

// The target of the program at this path: the shell reads the running
// program's path once at start, before an installation can move it.
InstallTarget install_target_of(const std::filesystem::path& program, InstallPlatform platform);

// Fails, saying why and what to do, unless the directory is the program's
// own and an update can replace it (it is not a mount point).
Status check_own_directory(const InstallTarget& target);

// The file whose lock is the right to install into a target's directory:
// "<parent>/.<directory name>.lock", beside the directory, so that the
// exchange of the directory never touches it. Made only where an update is
// installed or an installed directory's leftovers are cleaned up; it stays
// between updates.
std::filesystem::path install_lock_file(const InstallTarget& target);

// The right to install into a target's directory, held from before the
// download until the new version is in place; released when destroyed.
class InstallLock {
 public:
  // Fails with a text saying another installation is under way when one
  // holds the lock, without waiting for it.
  static Result<InstallLock> take(const InstallTarget& target);
  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock();

  const InstallTarget& target() const { return target_; }

 private:
  InstallLock(InstallTarget target, std::unique_ptr<HeldFileLock> held)
      : target_(std::move(target)), held_(std::move(held)) {}

  InstallTarget target_;
  std::unique_ptr<HeldFileLock> held_;
};

// Where installations keep their unpacked copies and downloads: hidden names
// beside the program directory made of this path ("<parent>/." + directory
// name + ".update-") and six letters or digits.
std::filesystem::path leftover_prefix(const InstallTarget& target);

// Removes what an earlier installation that was killed left beside the
// program directory, unless an installation is under way (whose own copy
// that would be). Does nothing, and makes no lock file, unless the directory
// is marked as the program's own. Best effort: what cannot be removed stays.
void remove_install_leftovers(const InstallTarget& target);

// Removes a directory tree that the user owns, making each directory in it
// writable first, so that read-only folders of an old version go too.
void remove_owned_tree(const std::filesystem::path& path);

// Unpacks `archive` (gzip-compressed tar of regular files and directories,
// paths relative to the program's directory), checks that its program starts
// and names itself `version`, and replaces the installed directory with it.
// Fails with the reason; the installation is unchanged then.
Status install_archive(std::string_view archive, const InstallLock& lock, std::string_view version,
                       const InstallLimits& limits = {});

}  // namespace tovik
