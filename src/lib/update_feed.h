// The update feed's manifest (see docs/update-feed.md): the offered version,
// optional release notes and, per platform, the archive's address, its
// minisign signature and optionally its exact size; and the fields (version,
// platform) that a signature's trusted comment names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tovik {

struct PlatformArchive {
  std::string url;        // https
  std::string signature;  // the whole minisign signature file
  std::optional<std::uint64_t> size;  // the archive's exact size in bytes
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::map<std::string, PlatformArchive> platforms;
};

// The manifest's key for the platform this program was built for, such as
// "linux-x86_64".
std::string_view update_platform();

// Strict reading; fails with "invalid update manifest: <reason>".
Result<UpdateManifest> parse_manifest(std::string_view text);

// The value of the trusted comment's one `<name>:` field (fields are
// separated by tabs), such as "version" or "platform"; nothing when there is
// none or more than one.
std::optional<std::string> signed_field(std::string_view trusted_comment, std::string_view name);

}  // namespace tovik
