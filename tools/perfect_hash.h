// Builds the displacement table of the asset table's perfect-hash map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::tools {

struct PerfectHash {
  std::vector<std::uint32_t> displacements;
  // For each slot, the index of the key stored there, or -1 when empty.
  std::vector<int> slot_keys;
};

// Places every key in its own slot: bucket = asset_key_hash(key, 0) %
// buckets, slot = asset_key_hash(key, displacement of the bucket) % slots.
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace tovik::tools
