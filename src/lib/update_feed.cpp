// Reading the update manifest by the strict JSON rules.
#include "lib/update_feed.h"

#include <array>
#include <vector>

#include "lib/json.h"
#include "lib/url.h"

namespace tovik {
namespace {

// Every manifest failure begins with this same prefix.
Failure invalid(const std::string& reason) { return fail("invalid update manifest: " + reason); }

Status read_size(const JsonNode& node, std::optional<std::uint64_t>& size) {
  // A negative, fractional or non-numeric size is refused rather than converted.
  if (!node.value().is_number_unsigned()) return fail(invalid_type(node.value(), "u64"));
  size = node.value().get<std::uint64_t>();
  return {};
}

Result<PlatformArchive> read_archive(const std::string& platform, const JsonNode& node) {
  std::optional<std::string> url;
  std::optional<std::string> signature;
  std::optional<std::uint64_t> size;
  // emplace marks a field as present even before its value is read. TakeDefaults leaves missing
  // fields unset, so url and signature are tested below, while size may stay absent.
  const std::array<RecordField, 3> fields{{
      {"url", [&](const JsonNode& n) { return read_into(n, url.emplace()); }},
      {"signature", [&](const JsonNode& n) { return read_into(n, signature.emplace()); }},
      {"size", [&](const JsonNode& n) { return read_size(n, size); }},
  }};
  auto read = read_record(node, "PlatformArchive", fields, MissingFields::TakeDefaults);
  // Only the first missing field is reported, url before signature.
  if (read && !url) read = fail("missing field `url`");
  if (read && !signature) read = fail("missing field `signature`");
  // Every failure names its platform, such as "platform linux-x86_64: missing field `url`".
  if (!read) return fail("platform " + platform + ": " + read.error());
  auto address = parse_url(*url);
  if (!address || address->scheme != "https") return fail("platform " + platform + ": the url is not https");
  return PlatformArchive{std::move(*url), std::move(*signature), size};
}

Status read_platforms(const JsonNode& node, std::map<std::string, PlatformArchive>& platforms) {
  if (!node.value().is_object()) return fail(invalid_type(node.value(), "a map"));
  for (const auto& [name, value] : node.value().items()) {
    // A platform name written twice fails instead of one entry silently replacing the other.
    if (node.repeated(name)) return fail("duplicate platform `" + name + "`");
    auto archive = read_archive(name, node.member(name));
    if (!archive) return archive.failure();
    platforms.emplace(name, std::move(archive.value()));
  }
  return {};
}

}  // namespace

// Chosen at compile time; on any other architecture the build stops with an error.
std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform name for this architecture"
#endif
}

Result<UpdateManifest> parse_manifest(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return invalid(doc.error());
  std::optional<std::string> version;
  UpdateManifest manifest;
  // Needed because an empty map cannot tell a missing field from an empty one: "platforms": {}
  // passes, while no platforms field fails.
  bool has_platforms = false;
  const std::array<RecordField, 3> fields{{
      {"version", [&](const JsonNode& n) { return read_into(n, version.emplace()); }},
      {"notes",
       [&](const JsonNode& n) -> Status {
         auto notes = read_optional_string(n);
         if (!notes) return notes.failure();
         manifest.notes = std::move(notes.value());
         return {};
       }},
      {"platforms",
       [&](const JsonNode& n) {
         has_platforms = true;
         return read_platforms(n, manifest.platforms);
       }},
  }};
  if (auto read = read_record(doc->root(), "UpdateManifest", fields, MissingFields::TakeDefaults); !read)
    return invalid(read.error());
  if (!version) return invalid("missing field `version`");
  if (!has_platforms) return invalid("missing field `platforms`");
  manifest.version = std::move(*version);
  return manifest;
}

std::optional<std::string> signed_field(std::string_view trusted_comment, std::string_view name) {
  const std::string prefix = std::string(name) + ":";
  std::optional<std::string> found;
  std::size_t start = 0;
  // The loop runs to start == size so that an empty field after a trailing tab is still examined.
  // For the last field find answers npos, and substr clamps the overlong length to the end. With
  // "a:1\tversion:2.0.0" and the name "version", the second field matches and "2.0.0" is answered.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find('\t', start);
    std::string_view field = trusted_comment.substr(start, end - start);
    if (field.starts_with(prefix)) {
      // A second field with the same name makes the answer nothing, so a comment cannot name two
      // versions.
      if (found) return std::nullopt;
      found = std::string(field.substr(prefix.size()));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return found;
}

}  // namespace tovik
