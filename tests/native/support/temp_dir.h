// A fresh directory for one test, removed with everything in it afterwards,
// and small file helpers for tests that inspect what the program wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tovik::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& base = std::filesystem::temp_directory_path().string()) {
    std::string pattern = base + "/tovik-XXXXXX";
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    // A folder a test made read-only would keep an ordinary user (not root)
    // from removing what is in it: each is made writable first.
    std::error_code ignored;
    const auto writable = fs::perms::owner_all;
    fs::permissions(path_, writable, fs::perm_options::add, ignored);
    fs::recursive_directory_iterator entry(path_, ignored), end;
    for (; !ignored && entry != end; entry.increment(ignored)) {
      std::error_code kind;
      if (entry->is_directory(kind) && !entry->is_symlink(kind)) {
        fs::permissions(entry->path(), writable, fs::perm_options::add, kind);
      }
    }
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes the file, creating missing parent directories where it can.
inline void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  if (executable) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  }
}

// The file's text, or nothing when it cannot be read as a file.
inline std::optional<std::string> file_text(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

inline mode_t permissions(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace tovik::testing
