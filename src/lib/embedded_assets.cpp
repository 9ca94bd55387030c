// Look-ups in the embedded asset table and the policy of served pages.
#include "lib/embedded_assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "lib/asset_key_hash.h"
#include "lib/built_in_config.h"
#include "lib/generated_tables.h"

namespace tovik {
namespace {

// Two-level perfect hash: the key hashed with seed 0 picks a bucket, and that bucket's
// displacement seeds a second hash that picks the slot.
const generated::AssetEntry* find_asset(std::string_view key) {
  const auto& slots = generated::asset_slots;
  const auto& displacements = generated::asset_displacements;
  const std::uint64_t bucket = asset_key_hash(key, 0) % displacements.size();
  const auto& entry = slots[asset_key_hash(key, displacements[bucket]) % slots.size()];
  // Any text hashes to some slot: only the key compare tells a hit.
  if (entry.key.empty() || entry.key != key) return nullptr;
  return &entry;
}

// Only ASCII 'A'–'Z' in `text` are lowered, so `ending` must already be lower-case; "INDEX.HTML"
// matches ".html".
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  text.remove_prefix(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
  const auto* entry = find_asset(key);
  if (entry == nullptr) return std::nullopt;
  // The buffer is sized to the stored length; `decoded` goes in as that capacity and comes back as
  // the number of bytes written.
  std::string bytes(entry->size, '\0');
  std::size_t decoded = bytes.size();
  const auto status = BrotliDecoderDecompress(
      entry->brotli.size(), reinterpret_cast<const std::uint8_t*>(entry->brotli.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(bytes.data()));
  // The generator checked every stream; a stream that does not give back
  // exactly the stored size would be a broken build, answered as no file.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) return std::nullopt;
  return bytes;
}

bool has_asset(std::string_view key) { return find_asset(key) != nullptr; }

std::span<const std::string_view> all_asset_keys() { return generated::asset_keys; }

// Linear search over the pages; a key that is not an HTML page finds nothing and gets an empty
// span.
std::span<const std::string_view> asset_hash_sources(std::string_view key) {
  for (const auto& page : generated::page_hash_sources) {
    if (page.key == key) return page.sources;
  }
  return {};
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The first ending that matches wins; a path with none of these endings falls through to the
  // generic binary type.
  for (const auto& [ending, type] : kTypes) {
    if (ends_with_ignoring_case(path, ending)) return type;
  }
  return "application/octet-stream";
}

std::string page_policy_for(std::string_view html_key,
                            std::span<const std::string_view> injected_script_sources) {
  std::string policy;
  // Directives are joined with "; " and each source is preceded by one space; only "script-src"
  // gets the page's hashes and then the injected sources, so a "script-src 'self'" directive with
  // page hash h becomes "script-src 'self' h".
  for (const auto& directive : build_context().page_policy) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (const auto source : directive.sources) {
      policy += ' ';
      policy += source;
    }
    if (directive.name == "script-src") {
      for (const auto source : asset_hash_sources(html_key)) {
        policy += ' ';
        policy += source;
      }
      for (const auto source : injected_script_sources) {
        policy += ' ';
        policy += source;
      }
    }
  }
  return policy;
}

}  // namespace tovik
