// Tests of the asset packer: the perfect-hash search checked through the host's own lookup,
// collecting a directory (and refusing bad input), deterministic output and write-if-changed.
#include "tools/asset_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "host/asset_table.h"
#include "tools/perfect_hash.h"

namespace tarnwick::packer {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the test's temporary directory, removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view name) : path_(fs::path(testing::TempDir()) / ("asset_pack_" + std::string(name))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Passing an error_code makes removal failures silent, so the destructor never throws while a
  // failed test is unwinding.
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Parent directories are created first so nested paths like "a/b/c/deep.txt" work. The stream is
  // binary and the length is passed explicitly, so embedded zero bytes such as "\0\1\0\0" are
  // written unchanged.
  void write(const fs::path& relative, std::string_view bytes) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns `count` distinct keys made reproducibly from `seed`. Each key is "/" plus 0 to 39
// lowercase letters, sometimes followed by ".svg", so the bare "/" can occur. The std::set drops
// repeats until enough distinct keys exist, and the final shuffle keeps the key order from being
// sorted.
std::vector<std::string> key_set(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::set<std::string> keys;
  while (keys.size() < count) {
    std::string key = "/";
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) key += static_cast<char>('a' + random() % 26);
    keys.insert(key + (random() % 2 ? ".svg" : ""));
  }
  std::vector<std::string> shuffled(keys.begin(), keys.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  return shuffled;
}

TEST(AssetPerfectHash, PlacesEveryKeyInItsOwnSlotAndTheLookupAgrees) {
  // The tiny counts exercise a single bucket and nearly empty tables. 131 is not a multiple of
  // kKeysPerBucket (3), so the last bucket is partial, and 5000 exercises a long search. Seeding
  // with the count keeps each key set reproducible.
  for (const std::size_t count : {1u, 2u, 3u, 4u, 131u, 5000u}) {
    SCOPED_TRACE(count);
    const auto keys = key_set(count, static_cast<unsigned>(count));
    const auto hash = build_perfect_hash(keys);
    ASSERT_TRUE(hash.ok()) << hash.error();

    // Lay the keys out as the generated source does and look them up through the host's table.
    std::vector<PackedAsset> entries(count);
    // The hash is minimal: n keys go into exactly n slots. Checking that no slot is used twice
    // therefore also shows that every slot is filled.
    std::vector<bool> used(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t slot = hash.value().slot_of[i];
      ASSERT_LT(slot, count);
      ASSERT_FALSE(used[slot]) << "two keys in slot " << slot;
      used[slot] = true;
      // Only the key matters for lookup, so the data pointer and sizes are left empty.
      entries[slot] = {keys[i], nullptr, 0, 0};
    }
    const HashedAssetTable table(entries.data(), count, hash.value().pilots.data(), hash.value().pilots.size(),
                                hash.value().seed);
    for (const std::string& key : keys) {
      const PackedAsset* found = table.find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->key, key);
    }
    // The 200 probe keys from seed 99 can coincide with real keys, so those are filtered out. A
    // missing key still hashes to some slot, so a null result shows that the table rejects a key
    // it does not store there.
    const std::set<std::string> known(keys.begin(), keys.end());
    for (const std::string& miss : key_set(200, 99)) {
      if (!known.count(miss)) {
        EXPECT_EQ(table.find(miss), nullptr) << miss;
      }
    }
  }
}

// Building twice from the same keys must give the same seed, pilots and slots. The empty key set
// and the set with a repeated "/a" must both fail.
TEST(AssetPerfectHash, IsDeterministicAndRefusesBadKeySets) {
  const auto keys = key_set(131, 7);
  const auto first = build_perfect_hash(keys);
  const auto second = build_perfect_hash(keys);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().seed, second.value().seed);
  EXPECT_EQ(first.value().pilots, second.value().pilots);
  EXPECT_EQ(first.value().slot_of, second.value().slot_of);

  EXPECT_FALSE(build_perfect_hash({}).ok());
  EXPECT_FALSE(build_perfect_hash({"/a", "/b", "/a"}).ok());
}

// The hidden file and the empty file are kept, the empty directory adds nothing, and the link is
// followed. Sorting is by byte: '.' (0x2E) sorts before 'Z' (0x5A), which sorts before 'a' (0x61).
TEST(AssetPackerCollect, KeysEveryFileByItsPathFromTheRootInByteOrder) {
  const ScratchDir dir("collect");
  dir.write("index.html", "<!doctype html>");
  dir.write("icons/bin.svg", "<svg/>");
  dir.write("fonts/Inter-VariableFont_opsz,wght.ttf", std::string("\0\1\0\0", 4));
  dir.write("a/b/c/deep.txt", "deep");
  dir.write(".hidden", "h");
  dir.write("empty.txt", "");
  dir.write("Z.txt", "upper case sorts first");
  fs::create_directories(dir.path() / "empty-dir");
  fs::create_symlink(dir.path() / "index.html", dir.path() / "linked.html");

  const auto files = collect_files(dir.path());
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> keys;
  for (const SourceFile& file : files.value()) keys.push_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/.hidden", "/Z.txt", "/a/b/c/deep.txt", "/empty.txt",
                                            "/fonts/Inter-VariableFont_opsz,wght.ttf", "/icons/bin.svg",
                                            "/index.html", "/linked.html"}));
  // By that order, index 3 is "/empty.txt", index 4 is the font and index 7 is "/linked.html". The
  // link must carry the bytes of index.html.
  EXPECT_EQ(files.value()[4].bytes, std::string("\0\1\0\0", 4));
  EXPECT_EQ(files.value()[3].bytes, "");
  EXPECT_EQ(files.value()[7].bytes, "<!doctype html>");
}

TEST(AssetPackerCollect, RefusesMissingEmptyOrUnreadableInput) {
  const ScratchDir dir("refuse");
  dir.write("plain-file", "x");
  fs::create_directories(dir.path() / "only-dirs" / "sub");
  dir.write("dangling/index.html", "x");
  // The link points at a path that does not exist, so an otherwise valid directory must fail,
  // naming the broken entry.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling" / "broken.svg");

  struct Case {
    fs::path input;
    std::string message;
  };
  for (const Case& c : {Case{dir.path() / "missing", "does not exist"}, Case{dir.path() / "plain-file", "not a directory"},
                        Case{dir.path() / "only-dirs", "holds no files"},
                        Case{dir.path() / "dangling", "broken.svg: not a regular file"}}) {
    SCOPED_TRACE(c.input.string());
    const auto files = collect_files(c.input);
    ASSERT_FALSE(files.ok());
    EXPECT_NE(files.error().find(c.message), std::string::npos) << files.error();
  }
}

// 300000 pseudo-random bytes give a large input that hardly compresses.
TEST(AssetPackerSource, IsDeterministicAndStoresEqualFilesOnce) {
  std::string large(300000, '\0');
  std::mt19937 random(3);
  for (char& c : large) c = static_cast<char>(random());
  const std::vector<SourceFile> files = {
      {"/icons/check_box.svg", "<svg>tick</svg>"}, {"/icons/check_box_true.svg", "<svg>tick</svg>"},
      {"/index.html", "<!doctype html>"},          {"/random.bin", large},
      {"/\"quoted\"?\\name", "odd key"},          {"/empty", ""},
  };
  PackSummary summary;
  // Output from one thread and from four threads must match byte for byte. Only the first call
  // fills `summary`.
  const auto one_thread = generate_table_source(files, 1, &summary);
  const auto four_threads = generate_table_source(files, 4);
  ASSERT_TRUE(one_thread.ok() && four_threads.ok());
  EXPECT_EQ(one_thread.value(), four_threads.value());

  EXPECT_EQ(summary.file_count, files.size());
  const std::string& text = one_thread.value();
  std::size_t arrays = 0;
  for (std::size_t at = text.find("constexpr std::uint8_t kData"); at != std::string::npos;
       at = text.find("constexpr std::uint8_t kData", at + 1)) {
    ++arrays;
  }
  // Six files but five arrays: the two check_box icons hold equal bytes and share one array, while
  // "/empty" still gets its own.
  EXPECT_EQ(arrays, files.size() - 1);
  // In the key literal, '"', '?' and '\\' appear as octal escapes \042, \077 and \134. The length
  // 15 is the unescaped key: "/" (1) + "\"quoted\"" (8) + "?" (1) + "\\" (1) + "name" (4).
  EXPECT_NE(text.find(R"(std::string_view("/\042quoted\042\077\134name", 15))"), std::string::npos);

  EXPECT_FALSE(generate_table_source({}).ok());
}

TEST(AssetPackerWrite, RewritesOnlyChangedText) {
  const ScratchDir dir("write");
  const fs::path out = dir.path() / "gen" / "asset_table_data.cpp";

  // The "gen" directory does not exist yet, so the first write must create it.
  auto written = write_if_changed(out, "first");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(written.value());
  EXPECT_EQ(read_file(out), "first");

  // The file's time is set back an hour, so any rewrite of unchanged text would show up as a
  // changed timestamp.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out, old_time);
  written = write_if_changed(out, "first");
  ASSERT_TRUE(written.ok());
  EXPECT_FALSE(written.value());
  EXPECT_EQ(fs::last_write_time(out), old_time);

  written = write_if_changed(out, "second");
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written.value());
  EXPECT_EQ(read_file(out), "second");
  // The temporary file beside the output must be gone after it is renamed into place.
  EXPECT_FALSE(fs::exists(dir.path() / "gen" / "asset_table_data.cpp.tmp"));

  // A regular file stands where a parent directory is needed. The failure must come back as an
  // error result.
  dir.write("blocker", "a file where a directory should be");
  EXPECT_FALSE(write_if_changed(dir.path() / "blocker" / "out.cpp", "x").ok());
}

}  // namespace
}  // namespace tarnwick::packer
