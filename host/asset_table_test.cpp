// Tests of the asset lookup: the table compiled from the built web files (TARNWICK_WEB_DIST names
// that directory) checked against the files themselves, content types, and decoding failures
// on small tables of our own.
#include "host/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The directory of built web files, fixed at compile time; the embedded table must hold exactly
// its regular files.
const fs::path kDist = TARNWICK_WEB_DIST;

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string, which
// the byte comparisons below then report as a mismatch.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Table keys start with "/", so the first character is dropped to get a path relative to kDist:
// "/icons/bin.svg" reads kDist/icons/bin.svg.
std::string dist_file(std::string_view key) { return read_file(kDist / fs::path(key.substr(1))); }

// Compresses with default settings into a buffer sized to the encoder's worst case plus 16 spare
// bytes; `size` goes in as the buffer's capacity and comes back as the length written, to which
// the string is then cut.
std::string brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table of our own: each entry's stored bytes and sizes are given as they are, right or wrong.
class FixtureTable : public AssetTable {
 public:
  // Adds `key` holding `bytes`, compressed properly.
  void add(std::string key, std::string_view bytes) { add_raw(std::move(key), brotli(bytes), bytes.size()); }
  // Stores the packed bytes and the claimed original size exactly as given, so a test can make
  // them disagree; a repeated key reuses the same map entry and replaces its contents.
  void add_raw(std::string key, std::string packed, std::size_t original_size) {
    Stored& stored = stored_[key];
    stored.key = std::move(key);
    stored.packed = std::move(packed);
    // The asset points into this entry's own strings, so the key and packed bytes must be moved in
    // before these pointers are taken.
    stored.asset = {stored.key, reinterpret_cast<const std::uint8_t*>(stored.packed.data()), stored.packed.size(),
                    original_size};
  }
  // Builds a std::string for the lookup, so matching compares every byte and is case-sensitive,
  // like the embedded table's find.
  const PackedAsset* find(std::string_view key) const override {
    const auto it = stored_.find(std::string(key));
    return it == stored_.end() ? nullptr : &it->second.asset;
  }
  // Entries come out in the map's sorted key order.
  std::vector<const PackedAsset*> entries() const override {
    std::vector<const PackedAsset*> all;
    for (const auto& [key, stored] : stored_) all.push_back(&stored.asset);
    return all;
  }

 private:
  // Owns the bytes that `asset` points at; the two must stay together in one map node.
  struct Stored {
    std::string key;
    std::string packed;
    PackedAsset asset{};
  };
  std::map<std::string, Stored> stored_;  // node-based: entries never move
};

// --- The table compiled into the executable -------------------------------------------------

TEST(EmbeddedAssetTable, ServesAnIconWithItsPlainBytes) {
  // A file that exists is served under its own key, with its content type and its decoded bytes
  // equal to the built file.
  const auto served = load_asset(embedded_asset_table(), "/icons/bin.svg");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value().key, "/icons/bin.svg");
  EXPECT_EQ(served.value().content_type, "image/svg+xml");
  EXPECT_EQ(*served.value().bytes, dist_file("/icons/bin.svg"));
}

// Requests that match no key, or only differ in case or a trailing slash, fall back to the main
// page; a request without the leading slash still finds its file.
TEST(EmbeddedAssetTable, PathsThatNameNoFileServeTheMainPage) {
  const std::string main_page = dist_file("/index.html");
  ASSERT_FALSE(main_page.empty());
  struct Case {
    std::string_view request;
    std::string_view served_key;
  };
  for (const Case& c : {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/index.html", "/index.html"},
                        Case{"/index", "/index.html"}, Case{"/notes/123", "/index.html"},
                        Case{"/icons/BIN.svg", "/index.html"}, Case{"/icons/bin.svg/", "/index.html"},
                        Case{"icons/bin.svg", "/icons/bin.svg"}}) {
    SCOPED_TRACE(std::string("request \"") + std::string(c.request) + "\"");
    const auto served = load_asset(embedded_asset_table(), c.request);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served.value().key, c.served_key);
    // Only the fallback cases check type and bytes here; the icon case was checked in full above.
    if (c.served_key == "/index.html") {
      EXPECT_EQ(served.value().content_type, "text/html");
      EXPECT_EQ(*served.value().bytes, main_page);
    }
  }
}

// Builds the set of expected keys from the directory, then requires every table entry to decode to
// its file and the two key sets to be equal, so neither side may hold an extra file.
TEST(EmbeddedAssetTable, HoldsExactlyTheBuiltFilesByteForByte) {
  std::set<std::string> dist_keys;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      // generic_u8string gives "/" separators on every platform; its char8_t characters are
      // appended one by one into the plain std::string key.
      const std::u8string relative = entry.path().lexically_relative(kDist).generic_u8string();
      std::string key = "/";
      key.append(relative.begin(), relative.end());
      dist_keys.insert(std::move(key));
    }
  }
  // Without this guard a missing directory and an empty table would compare equal and pass.
  ASSERT_FALSE(dist_keys.empty()) << "no built web files in " << kDist;

  const AssetTable& table = embedded_asset_table();
  std::set<std::string> table_keys;
  for (const PackedAsset* asset : table.entries()) {
    SCOPED_TRACE(asset->key);
    table_keys.emplace(asset->key);
    // find must return the very entry that entries() lists, not a copy.
    EXPECT_EQ(table.find(asset->key), asset);
    const auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    // Compared with EXPECT_TRUE instead of EXPECT_EQ so that a mismatch does not print whole
    // binary files.
    EXPECT_TRUE(bytes.value() == dist_file(asset->key)) << "decoded bytes differ from the file";
  }
  EXPECT_EQ(table_keys, dist_keys);
}

// For each key, probes near misses: one character added, the last dropped, the leading slash
// dropped, a doubled slash and a trailing NUL; a probe may only find an entry whose key equals it
// exactly.
TEST(EmbeddedAssetTable, FindsOnlyExactKeys) {
  const AssetTable& table = embedded_asset_table();
  for (const PackedAsset* asset : table.entries()) {
    const std::string key(asset->key);
    for (const std::string& near : {key + "x", key.substr(0, key.size() - 1), key.substr(1), "/" + key, key + '\0'}) {
      const PackedAsset* found = table.find(near);
      // The message after << is built only on failure, and failure means `found` is non-null, so
      // dereferencing it there is sound.
      EXPECT_TRUE(found == nullptr || found->key == near) << "\"" << near << "\" found " << found->key;
    }
  }
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_EQ(table.find("/ICONS/BIN.SVG"), nullptr);
}

// Six threads load every entry at once; each result must be complete and equal across threads, and
// once all holders are gone the bytes must be freed.
TEST(EmbeddedAssetTable, ConcurrentRequestsEachGetTheWholeFileAndNothingIsKept) {
  const AssetTable& table = embedded_asset_table();
  const auto entries = table.entries();
  constexpr int kThreads = 6;
  // seen[t][i] is thread t's result for entry i, or null when the load failed; the ASSERT_NE
  // checks below catch those nulls.
  std::vector<std::vector<std::shared_ptr<const std::string>>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value; each thread writes only its own seen[t], so no lock is needed.
    threads.emplace_back([&, t] {
      for (const PackedAsset* asset : entries) {
        const auto served = load_asset(table, asset->key);
        seen[t].push_back(served.ok() ? served.value().bytes : nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i]->key);
    ASSERT_NE(seen[0][i], nullptr);
    // Thread 0's copy is checked against the size the table claims; the other threads' copies are
    // compared with thread 0's.
    EXPECT_EQ(seen[0][i]->size(), entries[i]->original_size);
    for (int t = 1; t < kThreads; ++t) {
      ASSERT_NE(seen[t][i], nullptr);
      EXPECT_EQ(*seen[t][i], *seen[0][i]);
    }
  }
  // The decoded bytes live as long as the request that holds them, not as long as the table.
  const std::weak_ptr<const std::string> first = seen[0][0];
  for (auto& per_thread : seen) per_thread.clear();
  // Expires only if neither the table nor load_asset kept another shared_ptr to the decoded bytes.
  EXPECT_TRUE(first.expired());
}

// --- Lookup order and failures on tables of our own -------------------------------------------

TEST(AssetLookup, TriesThePathThenHtmlThenIndexThenTheMainPage) {
  // Each page's body is "page " plus its key, so the served bytes show which key was chosen.
  FixtureTable table;
  for (const char* key : {"/index.html", "/about.html", "/docs/index.html", "/both", "/both.html",
                          "/nested.html", "/nested/index.html"}) {
    table.add(key, std::string("page ") + key);
  }
  struct Case {
    std::string_view request;
    std::string_view served_key;
  };
  // Order shown: the exact key, then key + ".html", then key + "/index.html" (a trailing slash is
  // not doubled, so "/docs/" finds "/docs/index.html"), then the main page; "/both" exists as is
  // and beats "/both.html".
  for (const Case& c : {Case{"/about", "/about.html"}, Case{"/about.html", "/about.html"},
                        Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/docs/index.html"},
                        Case{"/both", "/both"}, Case{"/nested", "/nested.html"},
                        Case{"/docs/missing", "/index.html"}, Case{"/About", "/index.html"}}) {
    SCOPED_TRACE(std::string(c.request));
    const auto served = load_asset(table, c.request);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served.value().key, c.served_key);
    EXPECT_EQ(*served.value().bytes, "page " + std::string(c.served_key));
  }
}

// With nothing stored, the error names the request's path, or "/index.html" when the request is
// empty or "/".
TEST(AssetLookup, EmptyTableFailsAsNotFound) {
  const FixtureTable table;
  for (const auto& [request, message] : std::map<std::string, std::string>{
           {"/x", "asset not found: /x"}, {"", "asset not found: /index.html"}, {"/", "asset not found: /index.html"}}) {
    const auto served = load_asset(table, request);
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), message);
  }
}

// Each damaged entry fails with an error that names its key, and the damage does not spill over:
// the main page still loads.
TEST(AssetLookup, ADamagedEntryFailsItsOwnRequestOnly) {
  const std::string text(5000, 'a');
  const std::string good = brotli(text);
  std::string flipped = good;
  // XOR with 0x5a changes the middle byte of a valid stream.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);

  FixtureTable table;
  table.add("/index.html", "<!doctype html>");
  table.add_raw("/corrupt.svg", flipped, text.size());
  // Declares one byte less than the stream decodes to; the next entry declares one byte more.
  table.add_raw("/too-large.js", good, text.size() - 1);
  table.add_raw("/too-small.js", good, text.size() + 1);
  table.add_raw("/truncated.css", good.substr(0, good.size() - 2), text.size());
  // A complete stream followed by two extra bytes.
  table.add_raw("/trailing.json", good + "xx", text.size());
  // Bytes that are not a brotli stream at all.
  table.add_raw("/not-brotli.png", "\x89PNG\r\n\x1a\n not compressed at all", 30);
  table.add_raw("/empty-data.txt", "", 10);
  // Claims 2^40 bytes (1 TiB); the load must fail for this entry like the others.
  table.add_raw("/absurd-size.bin", good, std::size_t{1} << 40);

  for (const char* key : {"/corrupt.svg", "/too-large.js", "/too-small.js", "/truncated.css", "/trailing.json",
                          "/not-brotli.png", "/empty-data.txt", "/absurd-size.bin"}) {
    SCOPED_TRACE(key);
    const auto served = load_asset(table, key);
    ASSERT_FALSE(served.ok());
    // The error must name the key, so a failed request can be traced to its entry.
    EXPECT_NE(served.error().find(key), std::string::npos) << served.error();
  }
  const auto page = load_asset(table, "/index.html");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(*page.value().bytes, "<!doctype html>");
}

TEST(AssetLookup, EmptyFileRoundTrips) {
  FixtureTable table;
  table.add("/empty.txt", "");
  const auto served = load_asset(table, "/empty.txt");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(*served.value().bytes, "");
}

TEST(HashedAssetTable, KeepsADecodingFailureAndComparesTheKey) {
  // One entry and one bucket: every key hashes to slot 0, so only the key comparison tells a miss.
  const std::string packed = brotli("<!doctype html>");
  std::string broken = packed;
  // Inverting the stream's last byte breaks its end.
  broken.back() = static_cast<char>(broken.back() ^ 0xff);
  // The declared size 15 is the length of "<!doctype html>".
  const PackedAsset entries[] = {{"/index.html", reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), 15}};
  const std::uint32_t pilots[] = {0};
  const HashedAssetTable table(entries, 1, pilots, 1, 42);

  EXPECT_EQ(table.find("/index.html"), &entries[0]);
  // This key falls into the same single slot, so only the key comparison can turn it away.
  EXPECT_EQ(table.find("/index.htm"), nullptr);
  // "/somewhere" falls back to the broken main page; both attempts must fail naming "/index.html",
  // so a repeat never turns the failure into success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto served = load_asset(table, "/somewhere");
    ASSERT_FALSE(served.ok());
    EXPECT_NE(served.error().find("/index.html"), std::string::npos) << served.error();
  }
}

// --- Content types ----------------------------------------------------------------------------

TEST(AssetContentType, ByExtensionForTextAndByLeadingBytesForPictures) {
  const std::string png = "\x89PNG\r\n\x1a\n" "IHDR";
  const std::string jpeg = "\xff\xd8\xff\xe0" "JFIF";
  // The length is given because the literal holds NUL bytes; without it the string would end at
  // the first one.
  const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
  struct Case {
    std::string_view key;
    std::string bytes;
    std::string_view type;
  };
  // Expectations: text types follow the extension, ignoring case; picture types follow the leading
  // bytes even against the extension ("/looks-like.svg" holding PNG bytes is image/png); a picture
  // name whose bytes match no signature, a too-short signature, an unknown or missing extension, a
  // dot only in a folder name and a trailing dot all give application/octet-stream.
  const Case cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-Dlaw-7bi.css", "body{}", "text/css"},
      {"/assets/index-B7x2kQ9a.js", "import", "text/javascript"},
      {"/assets/worker.mjs", "export", "text/javascript"},
      {"/loader.json", "{}", "application/json"},
      {"/icons/bin.svg", "<svg", "image/svg+xml"},
      {"/favicon.ico", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
      {"/fonts/Inter-VariableFont_opsz,wght.ttf", std::string("\0\1\0\0", 4), "font/ttf"},
      {"/fonts/inter.woff2", "wOF2", "font/woff2"},
      {"/manifest.webmanifest", "{}", "application/manifest+json"},
      {"/UPPER.HTML", "<p>", "text/html"},
      {"/iconColor5.png", png, "image/png"},
      {"/backgrounds/background_1.jpg", jpeg, "image/jpeg"},
      {"/Vp3R.gif", "GIF89a\1", "image/gif"},
      {"/old.gif", "GIF87a\1", "image/gif"},
      {"/picture.webp", webp, "image/webp"},
      {"/looks-like.svg", png, "image/png"},
      {"/really-a-gif.jpg", "GIF89a", "image/gif"},
      {"/really-a-jpeg.html", jpeg, "image/jpeg"},
      {"/not-a-picture.png", "plain text", "application/octet-stream"},
      {"/short-jpeg.jpg", "\xff\xd8", "application/octet-stream"},
      {"/archive.tar.gz", "\x1f\x8b", "application/octet-stream"},
      {"/no-extension", "", "application/octet-stream"},
      {"/dir.css/file", "", "application/octet-stream"},
      {"/ends-with-dot.", "", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;
  }
}

}  // namespace
}  // namespace tarnwick
