// The downloaded update archive: kept in a private temporary file beside the
// program's directory, with a size limit, and read back as one read-only
// mapping. The archive never sits whole in the program's own memory, and the
// file has no name from the moment it is made, so nothing of it stays on disk
// once it is closed, even when the process is killed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace tovik {

class ArchiveFile {
 public:
  // A new empty file whose short-lived name is `name_prefix` and six
  // random characters.
  static Result<ArchiveFile> create(const std::filesystem::path& name_prefix);
  ArchiveFile(ArchiveFile&& other) noexcept;
  ArchiveFile& operator=(ArchiveFile&&) = delete;
  ~ArchiveFile();

  Status append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // The whole content, valid while this object lives; append no more after.
  Result<std::string_view> map();

 private:
  explicit ArchiveFile(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
  void* mapping_ = nullptr;
};

}  // namespace tovik
