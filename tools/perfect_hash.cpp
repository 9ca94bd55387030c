// Hash and displace: buckets are placed largest first, each with the first
// displacement that sends all its keys to distinct free slots. With twice as
// many buckets as keys on average one or two keys per bucket, so the search
// ends after a few tries per bucket.
#include "perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "lib/asset_key_hash.h"

namespace tovik::tools {

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  if (keys.empty()) throw std::runtime_error("no keys to place");
  const std::size_t slot_count = keys.size();
  const std::size_t bucket_count = (keys.size() + 1) / 2;
  std::vector<std::vector<int>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[tovik::asset_key_hash(keys[i], 0) % bucket_count].push_back(static_cast<int>(i));
  }
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash result;
  result.displacements.assign(bucket_count, 0);
  result.slot_keys.assign(slot_count, -1);
  for (const std::size_t b : order) {
    if (buckets[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d = 1; d < 10'000'000 && !placed; ++d) {
      std::vector<std::size_t> slots;
      for (const int key : buckets[b]) {
        const std::size_t slot = tovik::asset_key_hash(keys[static_cast<std::size_t>(key)], d) % slot_count;
        if (result.slot_keys[slot] != -1 ||
            std::find(slots.begin(), slots.end(), slot) != slots.end()) {
          break;
        }
        slots.push_back(slot);
      }
      if (slots.size() != buckets[b].size()) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) result.slot_keys[slots[k]] = buckets[b][k];
      result.displacements[b] = d;
      placed = true;
    }
    if (!placed) throw std::runtime_error("no displacement places the asset keys");
  }
  return result;
}

}  // namespace tovik::tools
