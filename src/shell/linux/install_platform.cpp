// renameat2 with RENAME_EXCHANGE, statx's mount-root mark, flock, and the
// pieces handed together.
#include "shell/linux/install_platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/linux/update_start_check.h"

namespace tovik::shell {
namespace {

class FlockHeld : public HeldFileLock {
 public:
  explicit FlockHeld(int fd) : fd_(fd) {}
  // Closing the file releases the lock; the file itself stays.
  ~FlockHeld() override { ::close(fd_); }
  FlockHeld(const FlockHeld&) = delete;
  FlockHeld& operator=(const FlockHeld&) = delete;

 private:
  int fd_;
};

}  // namespace

Status exchange_directories(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(std::string("cannot switch to the new version: ") + std::strerror(errno));
  return {};
}

// A bind mount of a folder of the same file system is a mount point too,
// which only the kernel's own mark tells; the device number is the fallback
// where that mark is not known.
bool is_mount_point(const std::filesystem::path& directory) {
  struct statx info{};
  if (::statx(AT_FDCWD, directory.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct stat self{};
  struct stat parent{};
  return ::stat(directory.c_str(), &self) == 0 && ::stat(directory.parent_path().c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

Result<std::unique_ptr<HeldFileLock>> lock_file(const std::filesystem::path& file) {
  // Not following a link: the lock must be this file, not one it points to.
  // Not waiting either: opening a FIFO or a device could block or act.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat opened{};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unique_ptr<HeldFileLock>();
    return fail(std::strerror(error));
  }
  return std::unique_ptr<HeldFileLock>(std::make_unique<FlockHeld>(fd));
}

InstallPlatform linux_install_platform() {
  return {check_program_starts, exchange_directories, is_mount_point, lock_file};
}

}  // namespace tovik::shell
