// Unpacking with libarchive and switching directories with renameat2.
//
// libarchive rather than the `tar` command: it reads the verified archive
// straight from memory, so the bytes unpacked are exactly the bytes checked
// (no file that could change in between), every entry's path and type is
// checked before anything is written, and no child process is needed.
#include "lib/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace tovik {
namespace {

namespace fs = std::filesystem;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::string errno_text(int error) { return std::strerror(error); }

// A relative path without "." or ".." components.
bool is_safe_entry_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  fs::path relative(path);
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// Strips a leading "./", which tar writes when it packs a directory's content.
std::string_view entry_path(const char* raw) {
  std::string_view path = raw ? raw : "";
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

Status unpack(std::string_view bytes, const fs::path& into) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  ArchiveWriter writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return fail("cannot start the archive reader");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(std::string("unreadable archive: ") + archive_error_string(reader.get()));

  std::size_t files = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) return fail(std::string("unreadable archive: ") + archive_error_string(reader.get()));

    std::string_view path = entry_path(archive_entry_pathname(entry));
    if (path.empty()) continue;  // the archive's own root "./"
    if (!is_safe_entry_path(path)) return fail("archive entry outside the program directory: " + std::string(path));
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return fail("archive entry of an unsupported type: " + std::string(path));
    archive_entry_set_pathname(entry, (into / path).c_str());

    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail("cannot unpack " + std::string(path) + ": " + archive_error_string(writer.get()));
    if (type == AE_IFREG) {
      ++files;
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int data;
      while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return fail("cannot unpack " + std::string(path) + ": " + archive_error_string(writer.get()));
      }
      if (data != ARCHIVE_EOF)
        return fail(std::string("unreadable archive: ") + archive_error_string(reader.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return fail("cannot unpack " + std::string(path) + ": " + archive_error_string(writer.get()));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail(std::string("cannot finish unpacking: ") + archive_error_string(writer.get()));
  if (files == 0) return fail("the archive holds no files");
  return {};
}

// The unpacked copy, removed on every path that does not switch it in.
class StagingDir {
 public:
  explicit StagingDir(fs::path path) : path_(std::move(path)) {}
  ~StagingDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

Result<InstallTarget> running_install_target() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  return InstallTarget{program.parent_path(), program.filename().string()};
}

Status install_archive(std::string_view archive, const InstallTarget& target) {
  std::error_code error;
  fs::path directory = fs::absolute(target.directory, error).lexically_normal();
  if (error) return fail("cannot resolve the program directory: " + error.message());
  if (!directory.has_filename()) directory = directory.parent_path();
  struct stat installed{};
  if (::stat(directory.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    return fail("the program directory " + directory.string() + " is missing");

  // Beside the installed directory, on the same file system, so that the
  // switch is a rename.
  std::string pattern = (directory.parent_path() / ("." + directory.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail("cannot make the unpacking directory: " + errno_text(errno));
  StagingDir staging{fs::path(pattern)};

  if (auto unpacked = unpack(archive, staging.path()); !unpacked) return unpacked;
  struct stat program{};
  fs::path executable = staging.path() / target.executable;
  if (::lstat(executable.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR))
    return fail("the archive holds no executable " + target.executable);
  // mkdtemp makes the directory private; it takes the installed one's mode.
  if (::chmod(staging.path().c_str(), installed.st_mode & 07777) != 0)
    return fail("cannot set the unpacked directory's mode: " + errno_text(errno));

  if (::renameat2(AT_FDCWD, staging.path().c_str(), AT_FDCWD, directory.c_str(), RENAME_EXCHANGE) != 0)
    return fail("cannot switch to the new version: " + errno_text(errno));
  // The staging path now holds the previous version, which the StagingDir
  // removes; the running process keeps its open files.
  return {};
}

}  // namespace tovik
