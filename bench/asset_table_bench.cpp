// Benchmarks of the embedded asset table: lookup alone, decoding every entry without the cache,
// and the files a start needs (page, main script, style sheet, fonts) decoded cold and served
// from the cache. Each runs five repetitions and reports mean, median and spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/asset_table.h"

namespace tarnwick {
namespace {

// Looks entries up in the embedded table but keeps nothing, so every request decodes again.
class UncachedTable : public AssetTable {
 public:
  const PackedAsset* find(std::string_view key) const override { return embedded_asset_table().find(key); }
  std::vector<const PackedAsset*> entries() const override { return embedded_asset_table().entries(); }
};

std::vector<std::string> all_keys() {
  std::vector<std::string> keys;
  for (const PackedAsset* asset : embedded_asset_table().entries()) keys.emplace_back(asset->key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool has_suffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The largest entry under "/assets/" with the given extension, preferring the "index-" entry
// that Vite names after the page.
std::string main_asset(std::string_view extension) {
  const PackedAsset* best = nullptr;
  for (const PackedAsset* asset : embedded_asset_table().entries()) {
    if (asset->key.rfind("/assets/", 0) != 0 || !has_suffix(asset->key, extension)) continue;
    const bool is_index = asset->key.rfind("/assets/index-", 0) == 0;
    const bool best_is_index = best != nullptr && best->key.rfind("/assets/index-", 0) == 0;
    if (best == nullptr || (is_index && !best_is_index) ||
        (is_index == best_is_index && asset->original_size > best->original_size)) {
      best = asset;
    }
  }
  return best == nullptr ? std::string() : std::string(best->key);
}

// The page, its main script and style sheet, and the fonts: what the window loads at start.
std::vector<std::string> startup_keys() {
  std::vector<std::string> keys = {"/index.html", main_asset(".js"), main_asset(".css")};
  for (const PackedAsset* asset : embedded_asset_table().entries()) {
    if (asset->key.rfind("/fonts/", 0) == 0 &&
        (has_suffix(asset->key, ".ttf") || has_suffix(asset->key, ".woff2") || has_suffix(asset->key, ".woff"))) {
      keys.emplace_back(asset->key);
    }
  }
  keys.erase(std::remove(keys.begin(), keys.end(), std::string()), keys.end());
  return keys;
}

std::size_t original_bytes(const std::vector<std::string>& keys) {
  std::size_t total = 0;
  for (const auto& key : keys) {
    if (const PackedAsset* asset = embedded_asset_table().find(key)) total += asset->original_size;
  }
  return total;
}

void BM_LookupHit(benchmark::State& state) {
  const auto keys = all_keys();
  const AssetTable& table = embedded_asset_table();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LookupMiss(benchmark::State& state) {
  const std::vector<std::string> misses = {"/notes/123", "/icons/BIN.svg", "/index", "/assets/missing-module.js",
                                           "/fonts/Inter.woff2"};
  const AssetTable& table = embedded_asset_table();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(misses[i]));
    if (++i == misses.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole table, every entry looked up and decoded, as if nothing had been served before.
void BM_DecodeEveryAssetCold(benchmark::State& state) {
  const auto keys = all_keys();
  const AssetTable& table = embedded_asset_table();
  for (auto _ : state) {
    for (const auto& key : keys) {
      auto bytes = decompress_asset(*table.find(key));
      if (!bytes) state.SkipWithError(bytes.error().c_str());
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original_bytes(keys)));
  state.counters["files"] = static_cast<double>(keys.size());
}

void serve_startup_set(benchmark::State& state, const AssetTable& table) {
  const auto keys = startup_keys();
  for (const auto& key : keys) {
    if (!load_asset(table, key)) state.SkipWithError(("cannot serve " + key).c_str());
  }
  for (auto _ : state) {
    for (const auto& key : keys) {
      auto served = load_asset(table, key);
      benchmark::DoNotOptimize(served);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original_bytes(keys)));
  state.counters["files"] = static_cast<double>(keys.size());
}

void BM_StartupSetCold(benchmark::State& state) { serve_startup_set(state, UncachedTable()); }
void BM_StartupSetCached(benchmark::State& state) { serve_startup_set(state, embedded_asset_table()); }

// A reload at an address that names no file: three misses, then the cached main page.
void BM_FallbackToMainPageCached(benchmark::State& state) {
  const AssetTable& table = embedded_asset_table();
  (void)load_asset(table, "/index.html");
  for (auto _ : state) {
    auto served = load_asset(table, "/notes/123");
    benchmark::DoNotOptimize(served);
  }
}

BENCHMARK(BM_LookupHit)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupMiss)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeEveryAssetCold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupSetCold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupSetCached)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FallbackToMainPageCached)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
