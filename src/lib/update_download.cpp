// The archive file over a descriptor whose name is removed as soon as it is
// made (mkstemp, then unlink).
#include "lib/update_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tovik {

Result<ArchiveFile> ArchiveFile::create(const std::filesystem::path& name_prefix) {
  // mkostemp replaces the six X's in place, so pattern holds the real name afterwards, which the
  // unlink below needs. O_CLOEXEC keeps the descriptor out of programs started later.
  std::string pattern = name_prefix.string() + "XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return fail("cannot make the download file in " + name_prefix.parent_path().string() + ": " +
                std::strerror(errno));
  ::unlink(pattern.c_str());
  return ArchiveFile(fd);
}

// The source is left with no descriptor and no mapping, so its destructor closes and unmaps
// nothing.
ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), mapping_(std::exchange(other.mapping_, nullptr)) {}

ArchiveFile::~ArchiveFile() {
  // munmap takes size_, which matches the mapping only while nothing is appended after map().
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  if (fd_ >= 0) ::close(fd_);
}

Status ArchiveFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    // An interrupted write is retried, and a partial write loops on the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(std::string("cannot save the download: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

Result<std::string_view> ArchiveFile::map() {
  // mmap cannot map zero bytes, so an empty file answers an empty view without mapping.
  if (size_ == 0) return std::string_view();
  // The first call maps; later calls reuse that mapping.
  if (mapping_ == nullptr) {
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED) return fail(std::string("cannot read the download: ") + std::strerror(errno));
    mapping_ = mapped;
  }
  return std::string_view(static_cast<const char*>(mapping_), size_);
}

}  // namespace tovik
