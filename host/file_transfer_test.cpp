// Saves, reads and backups through file tokens on a real temporary folder: the name rules, the atomic
// finish, what an abort or an unfinished save leaves behind, and the error codes of failures.
#include "host/file_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "host/base64.h"
#include "host/commands.h"
#include "host/file_commands.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Reads bytes unchanged, so embedded NULs compare exactly.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // Sorted, so comparisons do not depend on the order of directory entries.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, giving each test its own fresh folder.
    char pattern[] = "/tmp/tarnwick-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives back the rights that FailuresCarryTheirCodes takes from "locked" before the tree is
    // removed; errors are ignored for tests without that folder.
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST(FileNames, RelativePathsFileNamesAndBackupNames) {
  struct Case {
    std::string text;
    bool relative_path, file_name, backup_name;
  };
  // Each row gives the expected answer of the three checks. '/' passes only as a relative path,
  // 256 bytes exceeds a segment, and 121 name bytes exceeds the backup pattern.
  const Case cases[] = {
      {"Plants.md", true, true, false},
      {"Plants/media/1 sketch.png", true, false, false},
      {"Ünïcödé ノート.md", true, true, false},
      {"", false, false, false},
      {"/etc/passwd", false, false, false},
      {"a//b", false, false, false},
      {"a/", false, false, false},
      {"../a", false, false, false},
      {"a/../b", false, false, false},
      {"./a", false, false, false},
      {"..", false, false, false},
      {"a\\b", false, false, false},
      {std::string("a\0b", 3), false, false, false},
      {"line\nbreak", false, false, false},
      {std::string(256, 'x'), false, false, false},
      {"backup-2026-12-16T01.30.00.tarnwick", true, true, true},
      {".tarnwick", true, true, false},
      {"a b.tarnwick", true, true, false},
      {"x.tarnwick.part", true, true, false},
      {std::string(120, 'b') + ".tarnwick", true, true, true},
      {std::string(121, 'b') + ".tarnwick", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_relative_path(c.text), c.relative_path) << c.text;
    EXPECT_EQ(is_valid_file_name(c.text), c.file_name) << c.text;
    EXPECT_EQ(is_valid_backup_name(c.text), c.backup_name) << c.text;
  }
}

TEST(FileNames, ErrnoValuesGiveTheirCodes) {
  const std::pair<int, std::string> cases[] = {{ENOSPC, "no_space: "}, {EDQUOT, "no_space: "},  {EACCES, "no_permission: "},
                                               {EPERM, "no_permission: "}, {EROFS, "no_permission: "}, {ENOENT, "not_found: "},
                                               {EIO, "failed: "}};
  for (const auto& [error_number, prefix] : cases) {
    // rfind(prefix, 0) == 0 means the text starts with the prefix.
    EXPECT_EQ(file_error_text(error_number, "/x").rfind(prefix + "/x: ", 0), 0u) << error_number;
  }
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 3 cover each padding case; the binary inputs check that high and zero bytes pass
  // unchanged.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\0\xff\x10\x80", 4), std::string(1000, '\xfe')}) {
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded.value(), bytes);
  }
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
  // Each text is refused: a length not a multiple of four, whitespace, or padding out of place.
  for (const char* bad : {"Zm9", "Zm9v\n", "Zm=v", "Z===", "Zm9vYh==", "Zm9v Yg==", "=AAA", "Zm9vYg=A"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
}

TEST_F(FileTransferTest, AFileSaveAppearsOnlyAtFinishAndReplacesTheTarget) {
  FileTransfers files(root_ / "backups");
  const fs::path target = root_ / "Plants.tarnwick";
  std::ofstream(target) << "old";
  auto token = files.begin_file_save(target);
  ASSERT_TRUE(token) << token.error();
  ASSERT_TRUE(files.write_chunk(token.value(), "new "));
  ASSERT_TRUE(files.write_chunk(token.value(), std::string("\0bytes", 6)));
  // Before finish the target keeps its old content and the new bytes exist only in the hidden
  // temporary.
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(root_).size(), 2u);  // the target and one hidden temporary
  auto finished = files.finish_save(token.value());
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished.value(), target);
  EXPECT_EQ(read_file(target), std::string("new \0bytes", 10));
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"Plants.tarnwick"});
  // finish_save ended the token, so a later chunk is not_found.
  EXPECT_EQ(files.write_chunk(token.value(), "late").error().rfind("not_found: ", 0), 0u);
}

TEST_F(FileTransferTest, AbortAndShutdownLeaveNothingBehind) {
  {
    FileTransfers files(root_ / "backups");
    auto aborted = files.begin_file_save(root_ / "a.html");
    ASSERT_TRUE(aborted);
    ASSERT_TRUE(files.write_chunk(aborted.value(), "<p>"));
    ASSERT_TRUE(files.abort_save(aborted.value()));
    // With no other holder, abort removes the temporary at once.
    EXPECT_TRUE(names_in(root_).empty());
    // The token already ended, so a second abort fails.
    EXPECT_FALSE(files.abort_save(aborted.value()));
    auto left = files.begin_folder_save(root_, "Plants");
    ASSERT_TRUE(left);
    ASSERT_TRUE(files.write_folder_file(left.value(), "Plants/media/a.png", "png"));
    auto open_file = files.begin_file_save(root_ / "b.html");
    ASSERT_TRUE(open_file);
    EXPECT_EQ(names_in(root_).size(), 2u);
  }
  // Destroying FileTransfers ran abandon_all, removing the unfinished folder save and file save.
  EXPECT_TRUE(names_in(root_).empty());
}

TEST_F(FileTransferTest, AFolderSaveIsNumberedWhenTheNameIsTakenAndRefusesEscapingPaths) {
  FileTransfers files(root_ / "backups");
  fs::create_directory(root_ / "Plants");  // empty: a plain rename would replace it
  auto token = files.begin_folder_save(root_, "Plants");
  ASSERT_TRUE(token) << token.error();
  ASSERT_TRUE(files.write_folder_file(token.value(), "Plants.md", "# Plants\n"));
  ASSERT_TRUE(files.write_folder_file(token.value(), "Plants/Roses.md", "# Roses\n"));
  ASSERT_TRUE(files.write_folder_file(token.value(), "Plants/media/rose.png", "PN"));
  ASSERT_TRUE(files.write_folder_file(token.value(), "Plants/media/rose.png", "G", /*append=*/true));
  for (const char* bad : {"../evil.md", "/tmp/evil.md", "a//b.md", "", "Plants/../../evil"}) {
    EXPECT_EQ(files.write_folder_file(token.value(), bad, "x").error().rfind("invalid: ", 0), 0u) << bad;
  }
  // A folder save's token is refused by write_chunk.
  EXPECT_EQ(files.write_chunk(token.value(), "x").error().rfind("invalid: ", 0), 0u);
  auto finished = files.finish_save(token.value());
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished.value(), root_ / "Plants (2)");
  // RENAME_NOREPLACE, or the existence check, kept the empty folder in place instead of replacing
  // it.
  EXPECT_TRUE(fs::is_empty(root_ / "Plants"));
  EXPECT_EQ(read_file(root_ / "Plants (2)" / "Plants" / "Roses.md"), "# Roses\n");
  EXPECT_EQ(read_file(root_ / "Plants (2)" / "Plants" / "media" / "rose.png"), "PNG");
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"Plants", "Plants (2)"}));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "evil.md"));
}

TEST_F(FileTransferTest, FailuresCarryTheirCodes) {
  FileTransfers files(root_ / "backups");
  // The parent folder is missing, so the O_EXCL open fails with ENOENT.
  EXPECT_EQ(files.begin_file_save(root_ / "missing" / "a.html").error().rfind("not_found: ", 0), 0u);
  EXPECT_EQ(files.begin_open(root_ / "missing.tarnwick").error().rfind("not_found: ", 0), 0u);
  // A folder opens read-only but fails the regular-file check.
  EXPECT_EQ(files.begin_open(root_).error().rfind("invalid: ", 0), 0u);
  EXPECT_EQ(files.read_chunk("0123", 0, 1).error().rfind("not_found: ", 0), 0u);
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directory(root_ / "locked");
    // Read and search rights without write make creating a file or folder inside fail with EACCES.
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(files.begin_file_save(root_ / "locked" / "a.html").error().rfind("no_permission: ", 0), 0u);
    EXPECT_EQ(files.begin_folder_save(root_ / "locked", "Plants").error().rfind("no_permission: ", 0), 0u);
  }
  std::vector<std::string> tokens;
  // The failed begins above added no entries, so exactly kMaxOpenTokens saves succeed here.
  for (std::size_t index = 0; index < kMaxOpenTokens; ++index) {
    auto token = files.begin_file_save(root_ / ("f" + std::to_string(index)));
    ASSERT_TRUE(token) << token.error();
  }
  // The next save is refused with "failed: " by add_entry's limit.
  EXPECT_EQ(files.begin_file_save(root_ / "one-too-many").error().rfind("failed: ", 0), 0u);
}

TEST_F(FileTransferTest, ReadsStopAtTheEndOfTheFile) {
  FileTransfers files(root_ / "backups");
  std::ofstream(root_ / "a.tarnwick") << "0123456789";
  auto opened = files.begin_open(root_ / "a.tarnwick");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened.value().size, 10u);
  EXPECT_EQ(files.read_chunk(opened.value().token, 2, 3).value(), "234");
  EXPECT_EQ(files.read_chunk(opened.value().token, 8, 100).value(), "89");
  EXPECT_EQ(files.read_chunk(opened.value().token, 50, 4).value(), "");
  EXPECT_EQ(files.read_chunk(opened.value().token, 0, kMaxChunkBytes + 1).error().rfind("invalid: ", 0), 0u);
  ASSERT_TRUE(files.close_open(opened.value().token));
  EXPECT_FALSE(files.read_chunk(opened.value().token, 0, 1));
}

TEST_F(FileTransferTest, BackupsAreListedNewestFirstAndNamesAreChecked) {
  const fs::path backups = root_ / "data" / "backups";
  FileTransfers files(backups);
  // The constructor does not create the folder, and list_backups reads a missing folder as empty.
  EXPECT_TRUE(files.list_backups().value().empty());
  for (const char* name : {"older.tarnwick", "newer.tarnwick"}) {
    auto token = files.begin_backup(name);
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(files.write_chunk(token.value(), name));
    ASSERT_TRUE(files.finish_save(token.value()));
  }
  // Moves the older backup's time back an hour so the order does not depend on the clock
  // resolution.
  fs::last_write_time(backups / "older.tarnwick", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Not a backup name, so the listing skips it.
  std::ofstream(backups / "notes.txt") << "not a backup";
  auto listed = files.list_backups();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[0].name, "newer.tarnwick");
  // Each backup holds its own name as content, so its size is the name's length.
  EXPECT_EQ(listed.value()[1].size, std::string("older.tarnwick").size());
  EXPECT_GT(listed.value()[0].modified_ms, listed.value()[1].modified_ms);

  auto opened = files.open_backup("older.tarnwick");
  ASSERT_TRUE(opened);
  EXPECT_EQ(files.read_chunk(opened.value().token, 0, 100).value(), "older.tarnwick");
  ASSERT_TRUE(files.remove_backup("older.tarnwick"));
  // The file is gone, so unlink fails with ENOENT.
  EXPECT_EQ(files.remove_backup("older.tarnwick").error().rfind("not_found: ", 0), 0u);
  for (const char* bad : {"../data.tarnwick", "notes.txt", "a/b.tarnwick", ""}) {
    EXPECT_EQ(files.begin_backup(bad).error().rfind("invalid: ", 0), 0u) << bad;
    EXPECT_EQ(files.open_backup(bad).error().rfind("invalid: ", 0), 0u) << bad;
    EXPECT_EQ(files.remove_backup(bad).error().rfind("invalid: ", 0), 0u) << bad;
  }
  // No call with a refused name touched any file.
  EXPECT_TRUE(fs::exists(backups / "notes.txt"));
}

TEST_F(FileTransferTest, ABackupRemovesTheTemporariesACrashLeftButNoOtherFile) {
  const fs::path backups = root_ / "backups";
  FileTransfers files(backups);
  auto running = files.begin_backup("running.tarnwick");
  ASSERT_TRUE(running) << running.error();
  ASSERT_TRUE(files.write_chunk(running.value(), "half"));
  // A folder of that form is no temporary of a backup, nor are files of other forms.
  fs::create_directories(backups / ".folder.tarnwick.0badc0de.part");
  // Each name misses the form: a different extension, a trailing ".old", and no leading dot.
  const std::vector<std::string> kept = {".notes.txt.0badc0de.part", ".x.tarnwick.0badc0de.part.old",
                                         "tarnwick-backup-20261201-120000.tarnwick.0badc0de.part"};
  for (const auto& name : kept) std::ofstream(backups / name) << "someone else's";
  // Matches the form and no running save owns it, so the next backup removes it.
  std::ofstream(backups / ".tarnwick-backup-20261201-120000.tarnwick.0badc0de.part") << "cut short by a crash";

  auto next = files.begin_backup("next.tarnwick");
  ASSERT_TRUE(next) << next.error();
  auto names = names_in(backups);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".tarnwick-backup-20261201-120000.tarnwick.0badc0de.part"), 0);
  for (const auto& name : kept) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  EXPECT_TRUE(fs::is_directory(backups / ".folder.tarnwick.0badc0de.part"));
  // The running backup's own temporary is untouched and still finishes.
  ASSERT_TRUE(files.finish_save(running.value()));
  EXPECT_EQ(read_file(backups / "running.tarnwick"), "half");
  ASSERT_TRUE(files.abort_save(next.value()));
}

TEST_F(FileTransferTest, ASaveTakesBytesAsARequestBodyWithTheSameChecksAsWriteChunk) {
  auto files = std::make_shared<FileTransfers>(root_ / "backups");
  CommandServices services;
  services.files = files;
  // Runs the job inline, so outcome is set before upload returns.
  services.run_in_background = [](std::function<void()> job) { job(); };
  const auto upload = [&services](const std::string& query, std::string body) {
    Status outcome = make_error("no answer");
    write_chunk_body(services, query, std::move(body), [&outcome](Status status) { outcome = status; });
    return outcome;
  };
  auto save = files->begin_file_save(root_ / "out.tarnwick");
  ASSERT_TRUE(save) << save.error();
  auto folder = files->begin_folder_save(root_, "folder");
  ASSERT_TRUE(folder) << folder.error();

  // Bodies and commands append in the order given; bytes of every value pass unchanged.
  ASSERT_TRUE(upload("token=" + save.value(), std::string("a\0\xff", 3)));
  ASSERT_TRUE(files->write_chunk(save.value(), "b"));
  // The token is found among other query fields, and the chunk appends after the two before it.
  ASSERT_TRUE(upload("x=1&token=" + save.value(), "c"));

  const struct {
    std::string query;
    std::size_t size;
    std::string code;
  } refused[] = {
      {"", 1, "invalid: "},
      {"token=", 1, "invalid: "},
      {"token=%zz", 1, "invalid: "},
      {"token=" + save.value(), kMaxChunkBytes + 1, "invalid: "},
      {"token=0123456789abcdef0123456789abcdef", 1, "not_found: "},
      {"token=" + folder.value(), 1, "invalid: "},
  };
  for (const auto& bad : refused) {
    auto outcome = upload(bad.query, std::string(bad.size, 'z'));
    ASSERT_FALSE(outcome) << bad.query;
    EXPECT_EQ(outcome.error().rfind(bad.code, 0), 0u) << bad.query << ": " << outcome.error();
  }
  ASSERT_TRUE(files->finish_save(save.value()));
  // Body chunks and direct write_chunk calls landed in the order given.
  EXPECT_EQ(read_file(root_ / "out.tarnwick"), std::string("a\0\xff", 3) + "bc");
  ASSERT_TRUE(files->abort_save(folder.value()));

  // With no FileTransfers in the services, an upload must fail with "failed: ".
  services.files = nullptr;
  auto without = upload("token=" + save.value(), "d");
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().rfind("failed: ", 0), 0u);
}

}  // namespace
}  // namespace tarnwick
