// Tables written by the build-time generator (tools/asset_table_generator);
// only built_in_config.cpp and embedded_assets.cpp read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/built_in_config.h"

namespace tovik::generated {

struct AssetEntry {
  // Empty in a slot that holds no file.
  std::string_view key;
  std::string_view brotli;
  std::size_t size = 0;
};

struct PageHashSources {
  std::string_view key;
  std::span<const std::string_view> sources;
};

// Slot = asset_key_hash(key, displacement) % slots, where displacement is
// asset_displacements[asset_key_hash(key, 0) % displacements].
extern const std::span<const AssetEntry> asset_slots;
extern const std::span<const std::uint32_t> asset_displacements;
extern const std::span<const std::string_view> asset_keys;
extern const std::span<const PageHashSources> page_hash_sources;
extern const BuiltInConfig built_in_config;

}  // namespace tovik::generated
