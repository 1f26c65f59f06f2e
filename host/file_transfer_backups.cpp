// The name rules of the file commands and the backups folder: backups are plain files of the
// backups folder under the data directory, written and read through the same tokens as saves.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "host/file_transfer.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// One path segment: 1 to 255 bytes, not "." or "..", and no '/', '\\' or byte below 0x20 (which
// covers NUL and line breaks). Bytes of 0x80 and above are allowed, so UTF-8 names pass.
bool is_plain_segment(std::string_view segment) {
  if (segment.empty() || segment.size() > 255 || segment == "." || segment == "..") return false;
  return std::none_of(segment.begin(), segment.end(), [](char character) {
    return character == '/' || character == '\\' || static_cast<unsigned char>(character) < 0x20;
  });
}

Error bad_backup_name(std::string_view name) {
  return make_error("invalid: \"" + std::string(name.substr(0, 200)) + "\" is no backup name");
}

}  // namespace

bool is_valid_file_name(std::string_view name) { return is_plain_segment(name); }

// Caps the whole path at 4096 bytes, then checks each '/'-separated segment. A leading '/', a
// trailing '/' or "//" yields an empty segment and fails; "a/../b" fails on "..".
bool is_valid_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!is_plain_segment(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_valid_backup_name(std::string_view name) {
  static const std::regex pattern(R"(^[A-Za-z0-9._-]{1,120}\.tarnwick$)");
  // The size check rejects long input before the regex runs: 120 name bytes plus ".tarnwick" is
  // 129. ".tarnwick" alone fails because at least one byte must precede it.
  return name.size() <= 130 && std::regex_match(name.begin(), name.end(), pattern);
}

// The pattern has no '/', so every name it accepts stays inside the backups folder.
void FileTransfers::remove_stale_backup_temporaries() const {
  // The form temporary_beside gives a backup's temporary: "." + backup name + "." + 8 hex + ".part".
  static const std::regex temporary(R"(^\.[A-Za-z0-9._-]{1,120}\.tarnwick\.[0-9a-f]{8}\.part$)");
  std::error_code error;
  fs::directory_iterator entries(backups_directory_, error);
  // A missing or unreadable folder leaves nothing to clean.
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    // lstat does not follow links, so only real regular files are removed; links and folders of
    // the same form are kept.
    if (!std::regex_match(name, temporary) || ::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // A temporary that a save still writes matches the pattern and must survive.
    if (is_running_temporary(entry.path())) continue;
    ::unlink(entry.path().c_str());  // a failure leaves the file for the next backup to try again
  }
}

Result<std::string> FileTransfers::begin_backup(const std::string& name) {
  if (!is_valid_backup_name(name)) return bad_backup_name(name);
  std::error_code error;
  // Creates the folder, and does nothing if it already exists; it must exist before cleanup and
  // before the temporary is opened.
  fs::create_directories(backups_directory_, error);
  if (error) return make_error(file_error_text(error.value(), backups_directory_.string()));
  remove_stale_backup_temporaries();
  return begin_file_save(backups_directory_ / name);
}

Result<std::vector<BackupFile>> FileTransfers::list_backups() const {
  std::vector<BackupFile> backups;
  std::error_code error;
  fs::directory_iterator entries(backups_directory_, error);
  // A folder not made yet means no backups, not an error.
  if (error == std::errc::no_such_file_or_directory) return backups;
  if (error) return make_error(file_error_text(error.value(), backups_directory_.string()));
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    // stat follows links, unlike the cleanup, so a link to a regular file with a valid name is
    // listed.
    if (!is_valid_backup_name(name) || ::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const std::int64_t modified_ms =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + static_cast<std::int64_t>(status.st_mtim.tv_nsec / 1000000);
    backups.push_back({name, static_cast<std::uint64_t>(status.st_size), modified_ms});
  }
  std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
    // Newest first; equal times fall back to descending name order, so the order is stable between
    // calls.
    return a.modified_ms != b.modified_ms ? a.modified_ms > b.modified_ms : a.name > b.name;
  });
  return backups;
}

Result<OpenedFile> FileTransfers::open_backup(const std::string& name) {
  if (!is_valid_backup_name(name)) return bad_backup_name(name);
  return begin_open(backups_directory_ / name);
}

Status FileTransfers::remove_backup(const std::string& name) {
  if (!is_valid_backup_name(name)) return bad_backup_name(name);
  const fs::path path = backups_directory_ / name;
  // An already removed backup gives ENOENT, which reads as "not_found: ".
  if (::unlink(path.c_str()) != 0) return make_error(file_error_text(errno, path.string()));
  return ok_status();
}

}  // namespace tarnwick
