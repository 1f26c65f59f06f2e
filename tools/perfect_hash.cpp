// Hash and displace with pilots: keys fall into buckets by their hash; buckets are placed largest
// first, each trying pilots 0, 1, 2, ... until all its keys land in free, distinct slots.
// A seed whose buckets cannot all be placed (or that makes two keys hash alike) is replaced by the next.
#include "tools/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "host/asset_table.h"

namespace tarnwick::packer {
namespace {

// Average number of keys per bucket; larger buckets mean fewer pilots but a longer search.
constexpr std::size_t kKeysPerBucket = 3;
constexpr std::uint32_t kMaxPilot = 1u << 22;
constexpr std::uint64_t kMaxSeeds = 1000;

// Pilots and slots for one seed, or false when a bucket could not be placed.
bool try_seed(const std::vector<std::uint64_t>& hashes, std::size_t bucket_count, PerfectHash& out) {
  const std::size_t n = hashes.size();
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[asset_bucket(hashes[i], bucket_count)].push_back(i);

  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> taken(n, false);
  out.pilots.assign(bucket_count, 0);
  out.slot_of.assign(n, 0);
  std::vector<std::size_t> slots;
  for (const std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) break;  // sorted by size: the rest are empty too
    bool placed = false;
    for (std::uint32_t pilot = 0; pilot < kMaxPilot && !placed; ++pilot) {
      slots.clear();
      placed = true;
      for (const std::size_t key : members) {
        const std::size_t slot = asset_slot(hashes[key], pilot, n);
        if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
          placed = false;
          break;
        }
        slots.push_back(slot);
      }
      if (placed) {
        out.pilots[bucket] = pilot;
        for (std::size_t k = 0; k < members.size(); ++k) {
          taken[slots[k]] = true;
          out.slot_of[members[k]] = slots[k];
        }
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
  if (keys.empty()) return make_error("no keys to hash");
  if (keys.size() >= (std::size_t{1} << 32)) return make_error("too many keys to hash");
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return make_error("duplicate keys");

  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::uint64_t> hashes(keys.size());
  PerfectHash result;
  for (std::uint64_t attempt = 0; attempt < kMaxSeeds; ++attempt) {
    result.seed = 0x7461726e7769636bULL + attempt;
    for (std::size_t i = 0; i < keys.size(); ++i) hashes[i] = asset_key_hash(keys[i], result.seed);
    // Two keys with one hash can never be told apart under this seed.
    std::vector<std::uint64_t> sorted = hashes;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
    if (try_seed(hashes, bucket_count, result)) return result;
  }
  return make_error("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace tarnwick::packer
