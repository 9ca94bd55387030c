// Unpacking with libarchive; the platform starts the new program and swaps the directories.
//
// libarchive rather than the `tar` command: it reads the verified archive
// straight from memory, so the bytes unpacked are exactly the bytes checked
// (no file that could change in between), every entry's path, type, mode and
// size is checked before anything is written, and no child process is needed.
#include "lib/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace tovik {
namespace {

namespace fs = std::filesystem;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Modes an archive may not bring: running as someone else, or letting other
// users change the program.
constexpr mode_t kDroppedModes = S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;

std::string errno_text(int error) { return std::strerror(error); }

#ifdef TOVIK_TEST_HOOKS
void crash_point(std::string_view step) {
  const char* at = std::getenv("TOVIK_TEST_UPDATE_CRASH_AT");
  if (at != nullptr && step == at) ::raise(SIGKILL);
  const char* pause = std::getenv("TOVIK_TEST_UPDATE_PAUSE_AT");
  if (pause != nullptr && step == pause) ::raise(SIGSTOP);
}
#else
void crash_point(std::string_view) {}
#endif

// A relative path without "." or ".." components.
bool is_safe_entry_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  fs::path relative(path);
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// Strips a leading "./", which tar writes when it packs a directory's
// content. A copy: libarchive reuses the entry's buffer when the path is set.
std::string entry_path(const char* raw) {
  std::string_view path = raw ? raw : "";
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

std::string library_text(archive* handle) {
  const char* text = archive_error_string(handle);
  std::string out = text ? text : "unknown error";
  int error = archive_errno(handle);
  if (error > 0 && out.find(errno_text(error)) == std::string::npos) out += " (" + errno_text(error) + ")";
  return out;
}

Failure unreadable(archive* reader) { return fail("unreadable archive: " + library_text(reader)); }
Failure not_written(archive* writer, const std::string& path) {
  return fail("cannot unpack " + path + ": " + library_text(writer));
}

class Unpacker {
 public:
  Unpacker(const fs::path& into, const InstallLimits& limits) : into_(into), limits_(limits) {}

  Status run(std::string_view bytes) {
    if (!reader_ || !writer_) return fail("cannot start the archive reader");
    archive_read_support_filter_gzip(reader_.get());
    archive_read_support_format_tar(reader_.get());
    archive_write_disk_set_options(writer_.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                      ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
      return unreadable(reader_.get());
    std::size_t files = 0;
    while (true) {
      archive_entry* entry = nullptr;
      int read = archive_read_next_header(reader_.get(), &entry);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) return unreadable(reader_.get());
      bool regular = false;
      if (auto written = write_entry(entry, regular); !written) return written;
      if (regular && ++files == 1) crash_point("unpacking");
    }
    if (archive_write_close(writer_.get()) != ARCHIVE_OK)
      return fail("cannot finish unpacking: " + library_text(writer_.get()));
    if (files == 0) return fail("the archive holds no files");
    return {};
  }

 private:
  Status count(std::uint64_t bytes) {
    if (bytes > limits_.max_unpacked - unpacked_)
      return fail("the archive unpacks to more than " + size_text(limits_.max_unpacked));
    unpacked_ += bytes;
    return {};
  }

  Status write_entry(archive_entry* entry, bool& regular) {
    std::string path = entry_path(archive_entry_pathname(entry));
    if (path.empty()) return {};  // the archive's own root "./"
    if (!is_safe_entry_path(path)) return fail("archive entry outside the program directory: " + path);
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return fail("archive entry of an unsupported type: " + path);
    regular = type == AE_IFREG;
    // The declared size is refused before anything is written; the bytes
    // actually read are counted as well, should they differ.
    std::uint64_t declared = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                                 ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                 : 0;
    if (auto counted = count(InstallLimits::kEntryMinimum); !counted) return counted;
    if (declared > limits_.max_unpacked - unpacked_)
      return fail("the archive unpacks to more than " + size_text(limits_.max_unpacked));
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~kDroppedModes);
    archive_entry_set_pathname(entry, (into_ / path).c_str());

    if (archive_write_header(writer_.get(), entry) != ARCHIVE_OK) return not_written(writer_.get(), path);
    if (regular) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int data;
      while ((data = archive_read_data_block(reader_.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (auto counted = count(size); !counted) return counted;
        if (archive_write_data_block(writer_.get(), block, size, offset) != ARCHIVE_OK)
          return not_written(writer_.get(), path);
      }
      if (data != ARCHIVE_EOF) return unreadable(reader_.get());
    }
    if (archive_write_finish_entry(writer_.get()) != ARCHIVE_OK) return not_written(writer_.get(), path);
    return {};
  }

  fs::path into_;
  const InstallLimits& limits_;
  std::uint64_t unpacked_ = 0;
  ArchiveReader reader_{archive_read_new(), archive_read_free};
  ArchiveWriter writer_{archive_write_disk_new(), archive_write_free};
};

// The unpacked copy, removed on every path that does not switch it in.
class StagingDir {
 public:
  explicit StagingDir(fs::path path) : path_(std::move(path)) {}
  ~StagingDir() { remove_owned_tree(path_); }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The program directory as an absolute path without a trailing slash.
Result<fs::path> program_directory(const InstallTarget& target) {
  std::error_code error;
  fs::path directory = fs::absolute(target.directory, error).lexically_normal();
  if (error) return fail("cannot resolve the program directory: " + error.message());
  if (!directory.has_filename()) directory = directory.parent_path();
  return directory;
}

// What mkdtemp and mkostemp put after the prefix: six letters or digits.
// Nothing longer matches, so a sibling folder whose name begins like the
// prefix ("<folder>.update-beta") keeps its own lock file and copies.
bool is_leftover_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Only under the install lock: any leftover then belongs to an
// installation that has ended.
void remove_leftovers(const InstallTarget& target) {
  const fs::path prefix_path = leftover_prefix(target);
  const std::string prefix = prefix_path.filename().string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(prefix_path.parent_path(), error)) {
    if (is_leftover_name(entry.path().filename().string(), prefix)) remove_owned_tree(entry.path());
  }
}

bool has_own_marker(const fs::path& directory) {
  struct stat marker{};
  return ::lstat((directory / kOwnDirectoryMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
}

// Directories first, so that their entries can be listed and removed.
void make_removable(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if ((info.st_mode & S_IRWXU) != S_IRWXU)
    (void)::fchmodat(AT_FDCWD, path.c_str(), (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path, error)) make_removable(entry.path());
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

InstallTarget install_target_of(const fs::path& program, InstallPlatform platform) {
  return InstallTarget{program.parent_path(), program.filename().string(), std::move(platform)};
}

Status check_own_directory(const InstallTarget& target) {
  auto directory = program_directory(target);
  if (!directory) return directory.failure();
  if (!has_own_marker(*directory))
    return fail("the program's folder " + directory->string() + " is not marked as its own (it has no file " +
                kOwnDirectoryMarker + "), and an update replaces the whole folder with everything in it; move " +
                target.executable + " and its files into a folder of their own, such as ~/.local/share/tovik-desk, " +
                "and create an empty file named " + kOwnDirectoryMarker + " there");
  if (!target.platform.is_mount_point) return fail("no way to tell whether the program's folder is a mount point");
  if (target.platform.is_mount_point(*directory))
    return fail("the program's folder " + directory->string() + " is a mount point, and an update replaces the " +
                "whole folder, which a mount point does not allow; move " + target.executable +
                " and its files into a folder of their own that is not mounted on its own, such as " +
                "~/.local/share/tovik-desk, with its file " + kOwnDirectoryMarker);
  return {};
}

fs::path install_lock_file(const InstallTarget& target) {
  auto resolved = program_directory(target);
  fs::path directory = resolved ? *resolved : target.directory;
  return directory.parent_path() / ("." + directory.filename().string() + ".lock");
}

// A file of the directory's own rather than the folder that holds it: two
// program directories in one folder then install independently, and a file
// opened for writing can be locked on every file system (on NFS a lock is
// a byte range of a file open for writing).
Result<InstallLock> InstallLock::take(const InstallTarget& target) {
  auto directory = program_directory(target);
  if (!directory) return directory.failure();
  if (!target.platform.lock_file) return fail("no way to lock the program's folder for the update");
  const fs::path file = install_lock_file(target);
  auto held = target.platform.lock_file(file);
  if (!held)
    return fail("cannot lock the program's folder " + directory->string() + " with the file " + file.string() +
                ": " + held.error());
  if (!*held)
    return fail("another update of the program in " + directory->string() +
                " is being installed; try again when it has finished");
  return InstallLock(target, std::move(*held));
}

InstallLock::InstallLock(InstallLock&& other) noexcept
    : target_(std::move(other.target_)), held_(std::move(other.held_)) {}

InstallLock::~InstallLock() = default;

fs::path leftover_prefix(const InstallTarget& target) {
  auto resolved = program_directory(target);
  fs::path directory = resolved ? *resolved : target.directory;
  return directory.parent_path() / ("." + directory.filename().string() + ".update-");
}

void remove_install_leftovers(const InstallTarget& target) {
  // Only an installed folder can have had an installation: elsewhere (a
  // download or build folder) a start leaves nothing beside the folder.
  auto directory = program_directory(target);
  if (!directory || !has_own_marker(*directory)) return;
  if (auto lock = InstallLock::take(target)) remove_leftovers(target);
}

void remove_owned_tree(const fs::path& path) {
  make_removable(path);
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Status install_archive(std::string_view archive, const InstallLock& lock, std::string_view version,
                       const InstallLimits& limits) {
  const InstallTarget& target = lock.target();
  auto resolved = program_directory(target);
  if (!resolved) return resolved.failure();
  const fs::path& directory = *resolved;
  struct stat installed{};
  if (::stat(directory.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    return fail("the program directory " + directory.string() + " is missing");
  if (auto own = check_own_directory(target); !own) return own;
  remove_leftovers(target);

  // Beside the installed directory, on the same file system, so that the
  // switch is a rename.
  std::string pattern = leftover_prefix(target).string() + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return fail("cannot make the unpacking directory: " + errno_text(errno));
  StagingDir staging{fs::path(pattern)};

  if (auto unpacked = Unpacker(staging.path(), limits).run(archive); !unpacked) return unpacked;
  struct stat program{};
  fs::path executable = staging.path() / target.executable;
  if (::lstat(executable.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR))
    return fail("the archive holds no executable " + target.executable);
  // Every installation marks the new directory as the program's own again.
  int marker = ::open((staging.path() / kOwnDirectoryMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (marker < 0) return fail(std::string("cannot write ") + kOwnDirectoryMarker + ": " + errno_text(errno));
  ::close(marker);
  if (!target.platform.start_check) return fail("no way to check that the new program starts");
  if (!target.platform.exchange) return fail("no way to switch to the new version");
  if (auto started = target.platform.start_check(executable, version, limits.start_limit); !started) return started;
  // mkdtemp makes the directory private; it takes the installed one's mode.
  if (::chmod(staging.path().c_str(), installed.st_mode & 07777 & ~kDroppedModes) != 0)
    return fail("cannot set the unpacked directory's mode: " + errno_text(errno));

  crash_point("unpacked");
  if (auto swapped = target.platform.exchange(staging.path(), directory); !swapped) return swapped;
  crash_point("swapped");
  // The staging path now holds the previous version, which the StagingDir
  // removes; the running process keeps its open files.
  return {};
}

}  // namespace tovik
