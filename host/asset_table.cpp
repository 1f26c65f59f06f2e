// Lookup of request paths in the asset table, the perfect hash behind the generated table,
// Brotli decoding and content types.
#include "host/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "host/log.h"

namespace tarnwick {
namespace {

// Multiplier shared by asset_key_hash and asset_slot; the packer searched its seed and pilots with
// these same functions, so changing it makes every lookup in the generated table miss or land on
// the wrong slot.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
// Larger than any web file we ship by far; guards the allocation against a damaged size field.
constexpr std::size_t kMaxOriginalSize = std::size_t{1} << 30;
// Served for "" and "/", and the last fallback in load_asset, so an unknown route still gets the
// main page.
constexpr std::string_view kMainPage = "/index.html";
constexpr std::string_view kOctetStream = "application/octet-stream";

// The splitmix64 finaliser: a bijection with full avalanche.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Up to eight bytes as a little-endian word, so that the packer's machine and ours agree.
std::uint64_t load_le(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  // Byte i goes to bits 8i..8i+7, so "ab" becomes 0x6261 on any machine; count must not exceed 8,
  // and the callers pass 8 or the shorter tail.
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
}

// Maps the high 32 bits of `value` onto [0, range) without a division.
std::size_t reduce(std::uint64_t value, std::size_t range) {
  // Multiplies the high 32 bits by range and keeps the top 32 bits of the product: for high bits
  // 0x80000000 and range 10, (2^31 * 10) >> 32 = 5. The result stays below range while range is
  // below 2^32.
  return static_cast<std::size_t>(((value >> 32) * static_cast<std::uint64_t>(range)) >> 32);
}

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
}

// The extension of the key's last segment, lower-cased ("" when there is none).
std::string extension_of(std::string_view key) {
  // Cutting at the last slash first keeps a dot in a directory name out of it: "/a.b/file" has no
  // extension, while "file." gives "".
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    // ASCII-only lowering, independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array kTypesByExtension = {
    ExtensionType{"html", "text/html"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"ttf", "font/ttf"},
    ExtensionType{"woff", "font/woff"},
    ExtensionType{"woff2", "font/woff2"},
    ExtensionType{"webmanifest", "application/manifest+json"},
};

void log_fallback(std::string_view path, std::string_view next) {
  // Returns before building the line, since every miss in load_asset calls this.
  if (!debug_log_enabled()) return;
  std::string line = "asset ";
  line += path;
  line += " not found, trying ";
  line += next;
  log_debug(line);
}

}  // namespace

Result<std::shared_ptr<const std::string>> AssetTable::contents(const PackedAsset& asset) const {
  // No cache: each call decodes again, and the shared pointer lets the ServedAsset hand the bytes
  // on without another copy.
  auto bytes = decompress_asset(asset);
  if (!bytes) return Error{bytes.error()};
  return std::make_shared<const std::string>(std::move(bytes).value());
}

HashedAssetTable::HashedAssetTable(const PackedAsset* entries, std::size_t entry_count, const std::uint32_t* pilots,
                                   std::size_t bucket_count, std::uint64_t seed)
    : entries_(entries),
      entry_count_(entry_count),
      pilots_(pilots),
      bucket_count_(bucket_count),
      seed_(seed) {}

HashedAssetTable::~HashedAssetTable() = default;

const PackedAsset* HashedAssetTable::find(std::string_view key) const {
  // With no entries or buckets there is no pilot or slot to read, so any key misses.
  if (entry_count_ == 0 || bucket_count_ == 0) return nullptr;
  const std::uint64_t hash = asset_key_hash(key, seed_);
  // The hash maps any key, stored or not, to some slot, so only the key comparison tells a hit
  // from a miss.
  const PackedAsset& candidate = entries_[asset_slot(hash, pilots_[asset_bucket(hash, bucket_count_)], entry_count_)];
  return candidate.key == key ? &candidate : nullptr;
}

std::vector<const PackedAsset*> HashedAssetTable::entries() const {
  std::vector<const PackedAsset*> all;
  all.reserve(entry_count_);
  // Pointers into the entries array, valid only while that array lives.
  for (std::size_t i = 0; i < entry_count_; ++i) all.push_back(&entries_[i]);
  return all;
}

std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  // The length goes into the start value, so zero padding of the last word cannot collide.
  std::uint64_t hash = mix(seed ^ (key.size() * kGolden));
  std::size_t offset = 0;
  // Whole 8-byte words first; an 11-byte key takes one word here and a 3-byte tail below, while an
  // empty key keeps only the start value.
  for (; offset + 8 <= key.size(); offset += 8) hash = mix(hash ^ load_le(key.data() + offset, 8));
  if (offset < key.size()) hash = mix(hash ^ load_le(key.data() + offset, key.size() - offset));
  return hash;
}

std::size_t asset_bucket(std::uint64_t hash, std::size_t bucket_count) { return reduce(hash, bucket_count); }

std::size_t asset_slot(std::uint64_t hash, std::uint32_t pilot, std::size_t entry_count) {
  // The bucket used the high bits of `hash`; remixing with the pilot spreads its keys anew.
  return reduce(mix(hash ^ ((std::uint64_t{pilot} + 1) * kGolden)), entry_count);
}

Result<ServedAsset> load_asset(const AssetTable& table, std::string_view request_path) {
  // The common request names a file by its full key: look it up without copying the path.
  std::string rooted;
  std::string_view path = request_path;
  // The view may point into rooted, so rooted must outlive every use of path below.
  if (path.empty() || path == "/") {
    path = kMainPage;
  } else if (path.front() != '/') {
    rooted = "/";
    rooted += path;
    path = rooted;
  }

  const PackedAsset* found = table.find(path);
  if (found == nullptr) {
    const std::string with_html = std::string(path) + ".html";
    log_fallback(path, with_html);
    found = table.find(with_html);
  }
  if (found == nullptr) {
    // path is never empty here (empty became kMainPage), so back() is valid; "/docs" and "/docs/"
    // both try "/docs/index.html".
    const std::string with_index = std::string(path) + (path.back() == '/' ? "index.html" : "/index.html");
    log_fallback(path, with_index);
    found = table.find(with_index);
  }
  if (found == nullptr) {
    log_fallback(path, kMainPage);
    found = table.find(kMainPage);
  }
  // The message carries the rooted path, not the raw request; reached only when the table has no
  // "/index.html".
  if (found == nullptr) return make_error("asset not found: " + std::string(path));

  auto bytes = table.contents(*found);
  if (!bytes) return make_error(bytes.error());
  ServedAsset served{std::string(found->key), std::move(bytes).value(), {}};
  // Typed by the key actually found, so "/about" served from "/about.html" gets text/html.
  served.content_type = content_type_for(served.key, *served.bytes);
  return served;
}

Result<std::string> decompress_asset(const PackedAsset& asset) {
  const std::string name(asset.key);
  // A null pointer passes only with a size of zero.
  if (asset.data == nullptr && asset.size != 0) return make_error("asset " + name + " has no data");
  // Checked before the buffer of that size is allocated below.
  if (asset.original_size > kMaxOriginalSize) {
    return make_error("asset " + name + " claims " + std::to_string(asset.original_size) + " bytes, more than any file");
  }

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return make_error("asset " + name + ": cannot create a Brotli decoder");

  // Sized exactly to the claimed size, so a correct stream fills it to the last byte.
  std::string out(asset.original_size, '\0');
  std::size_t available_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // The buffer is full; the stream may still end without a further byte. One spare byte tells.
    std::uint8_t spare = 0;
    std::size_t spare_available = 1;
    std::uint8_t* spare_next = &spare;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &spare_available, &spare_next, nullptr);
    // The decoder wrote the spare byte, so the stream holds more than original_size; otherwise
    // result now holds the stream's final status.
    if (spare_available == 0) {
      return make_error("asset " + name + " decodes to more than its " + std::to_string(asset.original_size) + " bytes");
    }
  }
  switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
      break;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      return make_error("asset " + name + " is truncated (Brotli stream ends early)");
    case BROTLI_DECODER_RESULT_ERROR:
      return make_error("asset " + name + " is corrupt: " +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    default:
      return make_error("asset " + name + " cannot be decoded");
  }
  // Unused output space means the stream ended short: original size 100 decoded to 90 reports
  // "decodes to 90 bytes, not 100".
  if (available_out != 0) {
    return make_error("asset " + name + " decodes to " + std::to_string(out.size() - available_out) +
                      " bytes, not " + std::to_string(out.size()));
  }
  // Input left over after a successful end of stream.
  if (available_in != 0) return make_error("asset " + name + " has bytes after its Brotli stream");
  return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  // Leading bytes win over the name, so a PNG stored under ".svg" is still served as image/png.
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(bytes, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(bytes, "GIF87a") || starts_with_bytes(bytes, "GIF89a")) return "image/gif";
  // A WebP file needs 12 bytes: "RIFF", a four-byte size, then "WEBP" at offset 8.
  if (starts_with_bytes(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "image/webp";

  const std::string extension = extension_of(key);
  const auto match = std::find_if(kTypesByExtension.begin(), kTypesByExtension.end(),
                                  [&](const ExtensionType& type) { return type.extension == extension; });
  // A key whose extension is not in the table, or that has none, falls back to
  // application/octet-stream.
  return std::string(match == kTypesByExtension.end() ? kOctetStream : match->content_type);
}

}  // namespace tarnwick
