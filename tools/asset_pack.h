// Turning a directory of built web files into the generated C++ source of the asset table:
// collecting the files, compressing them with Brotli and writing the source text.
// Used by the asset_packer program and its tests; nothing here is used at run time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace tarnwick::packer {

// One input file: its table key ("/icons/bin.svg") and its bytes.
struct SourceFile {
  std::string key;
  std::string bytes;
};

// Bytes of compressed data written on one line of a string literal in the generated source.
inline constexpr std::size_t kBytesPerLine = 128;

// Every regular file under `root` (symbolic links to files followed), keyed by "/" + its path
// relative to `root` with forward slashes, sorted by key in byte order.
// Fails naming the path when `root` is missing or not a directory, holds no file, or a file cannot
// be read or is neither a file nor a directory (a dangling link, a socket).
Result<std::vector<SourceFile>> collect_files(const std::filesystem::path& root);

// Summary of a generated source, for the packer's report.
struct PackSummary {
  std::size_t file_count = 0;
  std::size_t original_bytes = 0;
  std::size_t packed_bytes = 0;  // files with equal bytes are stored once
};

// The generated source defining embedded_asset_table() for `files` (distinct keys, at least one):
// every file Brotli-compressed at quality 11 (checked by decoding it again), byte arrays as string
// literals, the entries in slot order and the pilots of the perfect hash. The same files always
// give the same text. Compresses on up to `threads` threads (0: one per processor).
// Fails when compression or the perfect-hash search fails.
Result<std::string> generate_table_source(const std::vector<SourceFile>& files, unsigned threads = 0,
                                          PackSummary* summary = nullptr);

// Writes `text` to `path` unless the file already holds exactly these bytes, so that an unchanged
// table is not compiled again. Writes a temporary file beside it and renames it into place, so an
// interrupted run leaves the old file whole. Returns whether the file was written.
Result<bool> write_if_changed(const std::filesystem::path& path, std::string_view text);

}  // namespace tarnwick::packer
