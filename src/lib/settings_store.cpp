// The settings file and its crash-safe rewrite.
#include "lib/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tovik {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

// A variable that names an absolute directory, or nothing.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// "settings.json" → "settings.json.<suffix>", beside it.
std::string companion(const std::string& path, const char* suffix) {
  return fs::path(path).replace_extension(std::string(".json.") + suffix).string();
}

bool has_metadata(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

int retry_on_signal(const std::function<int(int)>& call, int fd) {
  int rc;
  do rc = call(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Writes the whole text; answers the errno of the failure, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The first part of write_settings_safely: the new text written whole to
// `settings.json.pending` (created or emptied first, owner-only) and flushed
// to stable storage, before any rename touches the real file.
Status write_pending(const std::string& pending, const std::string& text, const SafeWriteCalls& calls) {
  int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  int error = write_all(fd, text);
  if (error == 0 && retry_on_signal(calls.fsync, fd) != 0) error = errno;
  ::close(fd);
  if (error != 0) return fail(errno_text(error));
  return {};
}

// Makes the renames in the directory durable, so that a power loss after a
// reported success cannot bring the old file back.
Status flush_directory(const std::string& path, const SafeWriteCalls& calls) {
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = fs::path(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  int error = retry_on_signal(calls.fsync, fd) == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) return fail(errno_text(error));
  return {};
}

}  // namespace

Result<std::string> default_config_dir(std::string_view identifier) {
  if (auto config_home = absolute_env("XDG_CONFIG_HOME")) return (fs::path(*config_home) / identifier).string();
  if (auto home = absolute_env("HOME")) return (fs::path(*home) / ".config" / identifier).string();
  return fail("无法确定配置目录：XDG_CONFIG_HOME 与 HOME 都不是绝对路径");
}

Result<std::string> cfg_path(shell::App& app) {
  Result<std::string> dir = app.config_dir();
  if (!dir) return dir.failure();
  // create_directories makes each missing level with 0777 less the umask.
  std::error_code error;
  fs::create_directories(*dir, error);
  if (error) return fail(error.message());
  return (fs::path(*dir) / "settings.json").string();
}

std::optional<AppConfig> read_settings(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool complete = false;
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!complete) return std::nullopt;
  // The strict reader refuses text that is not UTF-8.
  Result<AppConfig> config = AppConfig::deserialize(text);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

SafeWriteCalls system_safe_write_calls() { return SafeWriteCalls{::rename, ::fsync}; }

Status write_settings_safely(const std::string& path, const AppConfig& config, const SafeWriteCalls& calls) {
  const std::string text = config.file_text();
  const std::string pending = companion(path, "pending");
  const std::string recover = companion(path, "recover");

  if (Status written = write_pending(pending, text, calls); !written) return written;

  const bool existed = has_metadata(path);
  if (existed) {
    if (has_metadata(recover) && ::unlink(recover.c_str()) != 0) return fail(errno_text(errno));
    if (calls.rename(path.c_str(), recover.c_str()) != 0) return fail(errno_text(errno));
  }
  if (calls.rename(pending.c_str(), path.c_str()) != 0) {
    std::string reason = errno_text(errno);
    if (existed) (void)calls.rename(recover.c_str(), path.c_str());
    return fail(kSafeWriteIncompleteText + reason);
  }
  // Flushed before the recovery copy goes: until the new name is durable the
  // old settings must stay findable.
  if (Status flushed = flush_directory(path, calls); !flushed) return flushed;
  if (existed) (void)::unlink(recover.c_str());
  return {};
}

Result<AppConfig> load_settings(shell::App& app) {
  Result<std::string> path = cfg_path(app);
  if (!path) return path.failure();
  return load_settings_from(*path);
}

Result<AppConfig> load_settings_from(const std::string& path) {
  const std::string recover = companion(path, "recover");
  std::optional<AppConfig> candidate = read_settings(path);
  if (candidate) (void)::unlink(recover.c_str());
  else candidate = read_settings(recover);

  if (candidate) return std::move(*candidate);
  if (has_metadata(path) || has_metadata(recover)) return fail(kSettingsUnreadableText);
  return AppConfig::defaults();
}

}  // namespace tovik
