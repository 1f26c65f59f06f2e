// Build-time search for the minimal perfect hash that the generated asset table uses: a seed and
// one pilot per bucket such that asset_slot() sends every key to its own slot in [0, n).
// The lookup side (asset_key_hash, asset_bucket, asset_slot) lives in host/asset_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/result.h"

namespace tarnwick::packer {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> pilots;  // one per bucket
  std::vector<std::size_t> slot_of;   // slot_of[i] is the slot of keys[i]
};

// Finds a seed and pilots for `keys`, which must be distinct. Deterministic: the same keys in
// the same order give the same result. Fails for an empty or duplicate key set, or when no seed
// within the search limit works (not seen in practice).
Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace tarnwick::packer
