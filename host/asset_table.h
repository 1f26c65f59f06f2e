// The web files compiled into the executable and the lookup that serves them.
// The table is generated at build time by tools/asset_packer (Brotli-compressed entries and a
// minimal perfect hash over the keys, computed by the packer). Everything here is read-only after
// construction and safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace tarnwick {

// One stored file: its key ("/icons/bin.svg"), its Brotli-compressed bytes and its original size.
struct PackedAsset {
  std::string_view key;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t original_size;
};

// A table of packed files. The generated table implements it; tests may build their own.
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  // The entry stored under exactly `key`, or nullptr.
  virtual const PackedAsset* find(std::string_view key) const = 0;
  // Every entry, in no particular order.
  virtual std::vector<const PackedAsset*> entries() const = 0;
  // The decompressed bytes of `asset`, which must be an entry of this table, decoded anew on
  // every call. Fails as decompress_asset does.
  virtual Result<std::shared_ptr<const std::string>> contents(const PackedAsset& asset) const;
};

// The layout the packer generates: the entries in slot order and one pilot per bucket of a
// minimal perfect hash. find() hashes the key once, reads one pilot and compares at most one key.
// Decoded files are not kept: the page asks for almost every file once per load, and a kept copy
// of the start script, the editors and the fonts would stay in the heap for the whole run.
class HashedAssetTable final : public AssetTable {
 public:
  // `entries[asset_slot(...)]` must hold each key as computed by the packer; both arrays must
  // outlive the table (the generated ones are static). `bucket_count` is at least 1.
  HashedAssetTable(const PackedAsset* entries, std::size_t entry_count, const std::uint32_t* pilots,
                   std::size_t bucket_count, std::uint64_t seed);
  ~HashedAssetTable() override;

  const PackedAsset* find(std::string_view key) const override;
  std::vector<const PackedAsset*> entries() const override;

 private:
  const PackedAsset* entries_;
  std::size_t entry_count_;
  const std::uint32_t* pilots_;
  std::size_t bucket_count_;
  std::uint64_t seed_;
};

// The three functions of the perfect hash. The packer searches a seed and the pilots with them
// at build time, so they must give the same results on every platform (keys are read as
// little-endian words whatever the machine). Counts must be below 2^32.
// The 64-bit hash of `key` under `seed`.
std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed);
// The bucket, in [0, bucket_count), that a hash falls into.
std::size_t asset_bucket(std::uint64_t hash, std::size_t bucket_count);
// The slot, in [0, entry_count), that a hash is placed at by its bucket's pilot.
std::size_t asset_slot(std::uint64_t hash, std::uint32_t pilot, std::size_t entry_count);

// The table compiled into this executable (defined in the generated source).
const AssetTable& embedded_asset_table();

// A file ready to be served: the key it was found under, its decompressed bytes and content type.
struct ServedAsset {
  std::string key;
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
};

// Resolves a request path against `table`. The path is the path part of the address, already
// percent-decoded and without query or fragment (the platform layer's job); one without a
// leading "/" is taken from the root. "" and "/" stand for "/index.html". Tries the path itself,
// then path + ".html", path + "/index.html" (path + "index.html" when it ends in "/"), and last
// "/index.html", writing a debug line before each fallback.
// Fails with "asset not found: " + path when nothing matches, or when the entry found cannot be
// decompressed (that request only; other entries are unaffected).
Result<ServedAsset> load_asset(const AssetTable& table, std::string_view request_path);

// Decompresses one entry into exactly its original size. Fails when the stored bytes are not a
// complete, valid Brotli stream, carry bytes after its end, or decode to another size.
Result<std::string> decompress_asset(const PackedAsset& asset);

// Content type of a file, as a bare MIME type without parameters: pictures by their leading bytes
// (PNG, JPEG, GIF, WebP) whatever the name says, then by the key's extension (case-insensitive):
// html, css, js/mjs (text/javascript), json, svg, ico, ttf, woff, woff2, webmanifest;
// "application/octet-stream" otherwise. No charset is added: the page declares UTF-8 and
// module scripts, JSON and SVG are UTF-8 by definition.
std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace tarnwick
