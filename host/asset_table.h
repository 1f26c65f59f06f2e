// The web files compiled into the executable and the lookup that serves them.
// The table is generated at build time by tools/asset_packer (Brotli-compressed entries,
// perfect-hash lookup by exact, case-sensitive key). Everything here is read-only and thread-safe.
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
};

// The table compiled into this executable (defined in the generated source).
const AssetTable& embedded_asset_table();

// A file ready to be served: the key it was found under, its decompressed bytes and content type.
struct ServedAsset {
  std::string key;
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
};

// Resolves a request path against `table`: "" or "/" mean "index.html"; then the path itself,
// path + ".html", path + "/index.html", and last "index.html" (every step logged at debug level).
// Fails with "asset not found: " + path when nothing matches, or with a decoding error.
Result<ServedAsset> load_asset(const AssetTable& table, std::string_view request_path);

// Decompresses one entry. Fails when the stored bytes are not valid Brotli or the size is wrong.
Result<std::string> decompress_asset(const PackedAsset& asset);

// Content type of a file: by extension for text files, by leading bytes for pictures,
// "application/octet-stream" otherwise.
std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace tarnwick
