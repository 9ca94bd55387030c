// The embedded asset table: the thirty page files, each stored as one brotli
// stream, found through a perfect-hash map made at build time, and the script
// hashes that the page policy of each served page carries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

// The file under `key` ("/" and its path under frontend/), decompressed
// afresh; nothing when the key is not in the table.
std::optional<std::string> asset_bytes(std::string_view key);

// Whether `key` is in the table; finds it without allocating or searching.
bool has_asset(std::string_view key);

// Every key, in the order of the asset list.
std::span<const std::string_view> all_asset_keys();

// For an HTML key: the eight script hashes (sorted) followed by the page's
// own inline hashes. Empty for any other key.
std::span<const std::string_view> asset_hash_sources(std::string_view key);

// The Content-Type to answer a file with, chosen by its ending.
std::string_view content_type_for(std::string_view path);

// The page policy to serve `html_key` with: the built-in policy with that
// page's hash sources and then `injected_script_sources` (what the scripts
// that the shell injects itself need) appended to "script-src".
std::string page_policy_for(std::string_view html_key,
                            std::span<const std::string_view> injected_script_sources = {});

}  // namespace tovik
