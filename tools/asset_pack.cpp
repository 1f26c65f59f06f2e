// Collection, compression and source generation for the asset table. The compressed data is
// written as string literals, one line per kBytesPerLine bytes: compilers read those far faster
// and with far less memory than a brace list of numbers.
#include "tools/asset_pack.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>

#include "tools/perfect_hash.h"

namespace tarnwick::packer {
namespace {

namespace fs = std::filesystem;

Error path_error(const fs::path& path, std::string_view what, const std::error_code& ec = {}) {
  std::string message = path.string() + ": " + std::string(what);
  if (ec) message += " (" + ec.message() + ")";
  return make_error(std::move(message));
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path_error(path, "cannot open the file");
  std::string bytes;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return path_error(path, "cannot read the file");
  return bytes;
}

bool is_text_key(std::string_view key) {
  for (std::string_view suffix : {".html", ".css", ".js", ".mjs", ".json", ".svg", ".webmanifest", ".txt"}) {
    if (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix) return true;
  }
  return false;
}

// Quality 11 with the largest standard window (24 bits; the "large window" extension would leave
// RFC 7932, and no web file comes near 16 MiB). Decodes the result again before trusting it.
Result<std::string> compress(const SourceFile& file) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (capacity == 0) capacity = file.bytes.size() + 1024;
  std::string packed(capacity, '\0');
  std::size_t packed_size = packed.size();
  const BrotliEncoderMode mode = is_text_key(file.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode, file.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &packed_size,
                             reinterpret_cast<std::uint8_t*>(packed.data()))) {
    return make_error(file.key + ": Brotli compression failed");
  }
  packed.resize(packed_size);

  std::string check(file.bytes.size(), '\0');
  std::size_t check_size = check.size();
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const std::uint8_t*>(packed.data()), &check_size,
                              reinterpret_cast<std::uint8_t*>(check.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      check_size != file.bytes.size() || check != file.bytes) {
    return make_error(file.key + ": compressed data does not decode to the file");
  }
  return packed;
}

// Compresses files[i] for every i in `indices` on `threads` workers; results by position.
Result<std::vector<std::string>> compress_all(const std::vector<SourceFile>& files,
                                              const std::vector<std::size_t>& indices, unsigned threads) {
  std::vector<Result<std::string>> results(indices.size(), Result<std::string>(std::string()));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < indices.size(); i = next++) results[i] = compress(files[indices[i]]);
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, indices.size()));
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();

  std::vector<std::string> packed;
  packed.reserve(results.size());
  for (auto& result : results) {
    if (!result) return make_error(result.error());
    packed.push_back(std::move(result).value());
  }
  return packed;
}

// Appends `bytes` as the body of a C++ string literal. Octal escapes always take three digits, so
// a following digit cannot join them (hex escapes would swallow it); '?' is escaped against trigraphs.
void append_escaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
}

// The key for a line comment: no control byte, and no backslash that could continue the line.
std::string comment_safe(std::string_view key) {
  std::string text;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    text += (byte < 0x20 || byte == 0x7f || byte == '\\') ? '?' : c;
  }
  return text;
}

}  // namespace

Result<std::vector<SourceFile>> collect_files(const fs::path& root) {
  std::error_code ec;
  const fs::file_status root_status = fs::status(root, ec);
  if (ec || !fs::exists(root_status)) return path_error(root, "input directory does not exist", ec);
  if (!fs::is_directory(root_status)) return path_error(root, "input is not a directory");

  std::vector<SourceFile> files;
  fs::recursive_directory_iterator it(root, ec);
  if (ec) return path_error(root, "cannot list the directory", ec);
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    const fs::file_status status = it->status(ec);  // follows symbolic links
    if (ec && ec != std::errc::no_such_file_or_directory) return path_error(path, "cannot read the file", ec);
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) return path_error(path, "not a regular file (a dangling link, a device or a socket)");

    auto bytes = read_file(path);
    if (!bytes) return Error{bytes.error()};
    const std::u8string relative = path.lexically_relative(root).generic_u8string();
    std::string key = "/";
    key.append(relative.begin(), relative.end());
    files.push_back({std::move(key), std::move(bytes).value()});
  }
  if (ec) return path_error(root, "cannot list the directory", ec);
  if (files.empty()) return path_error(root, "input directory holds no files");

  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

Result<std::string> generate_table_source(const std::vector<SourceFile>& files, unsigned threads,
                                          PackSummary* summary) {
  if (files.empty()) return make_error("no files to pack");

  // Files with equal bytes share one array (two of the icons are the same picture).
  std::vector<std::size_t> data_of(files.size());
  std::vector<std::size_t> unique_files;
  std::map<std::string_view, std::size_t> data_by_bytes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto [it, inserted] = data_by_bytes.emplace(files[i].bytes, unique_files.size());
    if (inserted) unique_files.push_back(i);
    data_of[i] = it->second;
  }

  auto packed = compress_all(files, unique_files, threads);
  if (!packed) return Error{packed.error()};

  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const auto& file : files) keys.push_back(file.key);
  auto hash = build_perfect_hash(keys);
  if (!hash) return Error{hash.error()};
  std::vector<std::size_t> file_at_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) file_at_slot[hash.value().slot_of[i]] = i;

  PackSummary totals;
  totals.file_count = files.size();
  std::size_t text_size = 4096;
  for (const auto& file : files) totals.original_bytes += file.bytes.size();
  for (const auto& data : packed.value()) {
    totals.packed_bytes += data.size();
    text_size += data.size() * 3 + data.size() / kBytesPerLine * 8;
  }
  if (summary != nullptr) *summary = totals;

  std::string out;
  out.reserve(text_size);
  out += "// Generated by asset_packer from the built web files; do not edit.\n";
  out += "// " + std::to_string(totals.file_count) + " files, " + std::to_string(totals.original_bytes) +
         " bytes, stored Brotli-compressed in " + std::to_string(totals.packed_bytes) +
         " bytes, found through a minimal perfect hash.\n";
  out += "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n#include \"host/asset_table.h\"\n\n";
  out += "namespace tarnwick {\nnamespace {\n\n";

  for (std::size_t d = 0; d < unique_files.size(); ++d) {
    const SourceFile& file = files[unique_files[d]];
    const std::string& data = packed.value()[d];
    out += "// " + comment_safe(file.key) + ": " + std::to_string(file.bytes.size()) + " bytes\n";
    out += "constexpr std::uint8_t kData" + std::to_string(d) + "[] =";
    if (data.empty()) out += " \"\"";
    for (std::size_t offset = 0; offset < data.size(); offset += kBytesPerLine) {
      out += "\n    \"";
      append_escaped(out, std::string_view(data).substr(offset, kBytesPerLine));
      out += '"';
    }
    out += ";\n\n";
  }

  out += "// In slot order: entry i holds the key that asset_slot() sends to i.\n";
  out += "constexpr PackedAsset kEntries[] = {\n";
  for (const std::size_t i : file_at_slot) {
    const std::size_t d = data_of[i];
    out += "    {std::string_view(\"";
    append_escaped(out, files[i].key);
    out += "\", " + std::to_string(files[i].key.size()) + "), kData" + std::to_string(d) + ", " +
           std::to_string(packed.value()[d].size()) + ", " + std::to_string(files[i].bytes.size()) + "},\n";
  }
  out += "};\n\n";

  const auto& pilots = hash.value().pilots;
  out += "constexpr std::uint32_t kPilots[] = {";
  for (std::size_t b = 0; b < pilots.size(); ++b) {
    out += b % 16 == 0 ? "\n    " : " ";
    out += std::to_string(pilots[b]) + ",";
  }
  out += "\n};\n\n}  // namespace\n\n";

  char seed[32];
  std::snprintf(seed, sizeof seed, "0x%016llxULL", static_cast<unsigned long long>(hash.value().seed));
  out += "const AssetTable& embedded_asset_table() {\n";
  out += "  static const HashedAssetTable table(kEntries, " + std::to_string(files.size()) + ", kPilots, " +
         std::to_string(pilots.size()) + ", " + seed + ");\n";
  out += "  return table;\n}\n\n}  // namespace tarnwick\n";
  return out;
}

Result<bool> write_if_changed(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    auto existing = read_file(path);
    if (existing && existing.value() == text) return false;
  }
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return path_error(path.parent_path(), "cannot create the directory", ec);
  }
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return path_error(temporary, "cannot create the file");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return path_error(temporary, "cannot write the file");
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return path_error(path, "cannot replace the file", ec);
  }
  return true;
}

}  // namespace tarnwick::packer
