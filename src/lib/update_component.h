// The update component: checks the one update feed for a newer version,
// downloads its archive with progress callbacks, verifies the archive's
// minisign signature against the built-in key (including that the signed
// trusted comment names the offered version and this platform) and only then
// installs it. The manifest, the archive and the unpacked archive each have a
// size limit (UpdateLimits). Error texts are the component's own; the update
// commands append them to their messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/minisign.h"
#include "lib/result.h"
#include "lib/update_install.h"

namespace tovik {

struct UpdateLimits {
  std::size_t max_manifest = std::size_t{1} << 20;
  std::uint64_t max_archive = std::uint64_t{256} << 20;
  InstallLimits install;
};

struct UpdaterSettings {
  std::string feed;        // https address of the manifest
  std::string public_key;  // Base64 of the two-line minisign public-key file
  bool allow_downgrades = false;
  bool require_signed_version = true;
  std::string current_version;  // semantic version of the running program
  // The feed is the build's placeholder, which no server answers: checks
  // then ask nothing at all.
  bool placeholder_feed = false;
  InstallTarget target;
  std::chrono::milliseconds check_limit = std::chrono::seconds(30);
  std::chrono::milliseconds download_limit = std::chrono::minutes(30);
  UpdateLimits limits;
};

// Everything needed to download, verify and install one offered version.
struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::string archive_url;
  std::optional<std::uint64_t> archive_size;  // as the manifest states it
  MinisignSignature signature;
  MinisignPublicKey key;
  InstallTarget target;
  std::chrono::milliseconds download_limit;
  UpdateLimits limits;
};

class UpdateChecker {
 public:
  // One request to the feed: an update when it offers a version newer than
  // the running one, else nothing.
  Result<std::optional<AvailableUpdate>> check() const;

 private:
  friend Result<UpdateChecker> make_update_checker(const UpdaterSettings& settings);
  UpdateChecker(UpdaterSettings settings, MinisignPublicKey key) : settings_(std::move(settings)), key_(key) {}

  UpdaterSettings settings_;
  MinisignPublicKey key_;
};

// Fails when the settings cannot be used: a feed that is not https, a bad
// public key or running version, or downgrades or unsigned versions allowed
// (this component offers neither).
Result<UpdateChecker> make_update_checker(const UpdaterSettings& settings);

// Called for each received chunk before it is kept: its length and the
// length the reply announced, if any.
using UpdateChunkHandler = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;

// Downloads the archive (calling `on_chunk` per chunk, then `on_finished`
// once) into a private temporary file, verifies it and installs it. Fails
// before downloading when the program's directory is not its own or cannot
// be replaced, or when another installation into it is under way.
Status download_and_install(const AvailableUpdate& update, const UpdateChunkHandler& on_chunk,
                            const std::function<void()>& on_finished);

}  // namespace tovik
