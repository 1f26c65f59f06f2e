// The token table and the file work behind it, on POSIX calls: a save writes a hidden temporary
// beside its target (same folder, so the final rename is atomic), fsyncs it and renames it into
// place; an unfinished save leaves nothing behind. errno becomes an error text with its code here.
#include "host/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/log.h"

namespace tarnwick {

namespace fs = std::filesystem;

// One token's state: a save's temporary with its fd or folder, or an opened file's fd. The map and
// each running command hold it through shared_ptr, and the last holder's destructor does the
// cleanup.
struct FileTransfers::Entry {
  enum class Kind { file_save, folder_save, open };
  Kind kind = Kind::open;
  // Serializes commands on one token, so chunks reach the fd in call order and finish_save waits
  // for a write already running.
  std::mutex mutex;
  int fd = -1;
  fs::path temporary;  // saves: the file or folder being written
  fs::path target;     // file saves: the final path; folder saves: the parent folder
  std::string name;    // folder saves: the folder's name
  // Only begin_open sets this, from fstat of the opened file.
  std::uint64_t size = 0;
  bool done = false;   // the temporary was renamed into place

  // Closes the fd of every kind. A save's temporary file or folder is also removed unless it was
  // renamed into place or its path was cleared because this entry did not create it.
  ~Entry() {
    if (fd >= 0) ::close(fd);
    if (kind == Kind::open || done || temporary.empty()) return;
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  }
};

namespace {

// 32 lowercase hex characters, from four 32-bit draws formatted as 8 digits each; tokens and
// temporary names both come from here.
std::string random_token() {
  std::random_device device;
  std::string token;
  for (int part = 0; part < 4; ++part) {
    char hex[9];
    // hex holds 8 digits plus the terminating NUL, so %08x fits exactly.
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(device()));
    token += hex;
  }
  return token;
}

// A hidden sibling of `target` that no other save picks.
fs::path temporary_beside(const fs::path& target) {
  // At most 200 bytes of the name are kept, so the temporary's name stays well under the 255-byte
  // limit of a segment.
  std::string name = target.filename().string().substr(0, 200);
  // For a target "Plants.tarnwick" this gives ".Plants.tarnwick.<8 hex>.part" in the same folder,
  // which is the form remove_stale_backup_temporaries matches.
  return target.parent_path() / ("." + name + "." + random_token().substr(0, 8) + ".part");
}

// Reads errno at once, so call it directly after the failing call, before anything else can change
// errno.
Error errno_error(std::string_view context) { return Error{file_error_text(errno, context)}; }

// Loops because write may accept fewer bytes than asked; each pass drops the written prefix and
// retries the rest.
Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A write interrupted by a signal is retried instead of failing the save.
      if (errno == EINTR) continue;
      return errno_error(path.string());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

// Fsyncs the folder itself so a rename into it is on disk. Failures are not reported, because the
// rename has already taken effect by the time this runs.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Error unknown_token() { return make_error("not_found: no such file token (finished, closed or never given)"); }

}  // namespace

// Maps errno to one of the codes the page reads. For example, ENOSPC with context "/x" gives
// "no_space: /x: " followed by strerror's text, and an errno not listed (EIO) gives "failed: ...".
std::string file_error_text(int error_number, std::string_view context) {
  const char* code = "failed";
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = "no_space";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = "no_permission";
      break;
    case ENOENT:
    case ENOTDIR:
      code = "not_found";
      break;
    default:
      break;
  }
  return std::string(code) + ": " + std::string(context) + ": " + std::strerror(error_number);
}

FileTransfers::FileTransfers(fs::path backups_directory) : backups_directory_(std::move(backups_directory)) {}

FileTransfers::~FileTransfers() { abandon_all(); }

// Swaps the map out under the lock, so the Entry destructors (close, remove_all) run after the
// lock is released and do not block other commands. An entry a command still holds is cleaned up
// when that command drops it.
void FileTransfers::abandon_all() {
  std::map<std::string, std::shared_ptr<Entry>> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(entries_);
  }
  // Each entry removes its temporary once no running command holds it any more.
}

// Takes the entry by value. When the limit refuses it, this parameter is its last owner, so the
// temporary just made is removed on return.
Result<std::string> FileTransfers::add_entry(std::shared_ptr<Entry> entry) {
  std::lock_guard lock(mutex_);
  // The limit counts saves and opened files together.
  if (entries_.size() >= kMaxOpenTokens) {
    return make_error("failed: too many files are open at once; finish or close one first");
  }
  std::string token = random_token();
  entries_.emplace(token, std::move(entry));
  return token;
}

// Leaves the token in the map. Writes and reads use this so the token stays usable for later
// calls.
std::shared_ptr<FileTransfers::Entry> FileTransfers::find(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(token);
  return found == entries_.end() ? nullptr : found->second;
}

// Removes the token before any work, so finish_save, abort_save and close_open end it whether they
// succeed or fail.
std::shared_ptr<FileTransfers::Entry> FileTransfers::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(token);
  if (found == entries_.end()) return nullptr;
  auto entry = std::move(found->second);
  entries_.erase(found);
  return entry;
}

// Checks every entry's temporary. Open entries have an empty path and never match a folder entry's
// path.
bool FileTransfers::is_running_temporary(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& item) { return item.second->temporary == path; });
}

Result<std::string> FileTransfers::begin_file_save(const fs::path& target) {
  if (!is_valid_file_name(target.filename().string())) return make_error("invalid: the file name cannot be used");
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::file_save;
  entry->target = target;
  // Temporary and target share a folder, so the later rename stays on one file system and is
  // atomic.
  entry->temporary = temporary_beside(target);
  // O_EXCL refuses a name that already exists, so no existing file is overwritten or adopted; 0666
  // is reduced by the process umask.
  entry->fd = ::open(entry->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (entry->fd < 0) {
    // A failed open created nothing (for example on EEXIST), so the path is cleared to keep the
    // destructor from deleting someone else's file.
    entry->temporary.clear();  // not ours to remove
    // The error names the parent folder; missing folders give not_found and unwritable ones give
    // no_permission.
    return errno_error(target.parent_path().string());
  }
  return add_entry(std::move(entry));
}

Result<std::string> FileTransfers::begin_folder_save(const fs::path& parent, const std::string& name) {
  if (!is_valid_file_name(name)) return make_error("invalid: the folder name cannot be used");
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::folder_save;
  entry->target = parent;
  entry->name = name;
  entry->temporary = temporary_beside(parent / name);
  // mkdir fails if the name exists, so a fresh, empty folder is guaranteed to belong to this save.
  if (::mkdir(entry->temporary.c_str(), 0777) != 0) {
    entry->temporary.clear();
    return errno_error(parent.string());
  }
  return add_entry(std::move(entry));
}

// All checks run before the entry lock is taken; a refused chunk writes nothing.
Status FileTransfers::write_chunk(const std::string& token, std::string_view bytes) {
  auto entry = find(token);
  if (!entry) return unknown_token();
  if (entry->kind != Entry::Kind::file_save) return make_error("invalid: write_chunk needs the token of a file save");
  if (bytes.size() > kMaxChunkBytes) return make_error("invalid: more than 8 MiB in one chunk");
  std::lock_guard lock(entry->mutex);
  // Errors name the target, not the hidden temporary the page never sees.
  return write_all(entry->fd, bytes, entry->target);
}

Status FileTransfers::write_folder_file(const std::string& token, std::string_view relative_path, std::string_view bytes,
                                        bool append) {
  auto entry = find(token);
  if (!entry) return unknown_token();
  if (entry->kind != Entry::Kind::folder_save) return make_error("invalid: write_folder_file needs the token of a folder save");
  if (!is_valid_relative_path(relative_path)) return make_error("invalid: \"" + std::string(relative_path.substr(0, 200)) + "\" is no relative path");
  if (bytes.size() > kMaxChunkBytes) return make_error("invalid: more than 8 MiB in one call");
  std::lock_guard lock(entry->mutex);
  // Paths are built under the temporary folder only; is_valid_relative_path has already refused
  // "..", empty segments and leading slashes.
  fs::path path = entry->temporary;
  std::size_t start = 0;
  // Creates each parent folder in turn. "Plants/media/a.png" makes <temporary>/Plants and then
  // <temporary>/Plants/media, and the loop ends with "a.png" left as the file name.
  while (true) {
    const std::size_t slash = relative_path.find('/', start);
    if (slash == std::string_view::npos) break;
    path /= std::string(relative_path.substr(start, slash - start));
    // EEXIST is expected when an earlier call already made the folder.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno_error(path.string());
    start = slash + 1;
  }
  path /= std::string(relative_path.substr(start));
  // O_NOFOLLOW refuses a symlink as the final segment. Append mode adds to an earlier call's
  // bytes, otherwise the file is truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error(path.string());
  Status written = write_all(fd, bytes, path);
  // Each file is synced when written, so finish_save only has to rename the folder and sync its
  // parent.
  if (written && ::fsync(fd) != 0) written = errno_error(path.string());
  ::close(fd);
  return written;
}

Result<fs::path> FileTransfers::finish_save(const std::string& token) {
  auto entry = take(token);
  if (!entry) return unknown_token();
  if (entry->kind == Entry::Kind::open) return make_error("invalid: finish_save needs the token of a save");
  // Waits for any write still running on this token before syncing and renaming.
  std::lock_guard lock(entry->mutex);
  if (entry->kind == Entry::Kind::file_save) {
    // Data must reach the disk before the rename, or a crash could leave the target replaced by an
    // incomplete file.
    if (::fsync(entry->fd) != 0) return errno_error(entry->target.string());
    const int closed = ::close(entry->fd);
    entry->fd = -1;
    if (closed != 0) return errno_error(entry->target.string());
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (::rename(entry->temporary.c_str(), entry->target.c_str()) != 0) return errno_error(entry->target.string());
    // Marks the rename as done, so the destructor does not remove the temporary's path, which now
    // names the target.
    entry->done = true;
    sync_folder(entry->target.parent_path());
    return entry->target;
  }
  // Tries the plain name first, then "Plants (2)", "Plants (3)" and so on up to 9999.
  for (int number = 1; number < 10000; ++number) {
    const std::string name = number == 1 ? entry->name : entry->name + " (" + std::to_string(number) + ")";
    const fs::path candidate = entry->target / name;
    // A folder rename would replace an empty folder of the same name; never replace anything.
    if (::renameat2(AT_FDCWD, entry->temporary.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      entry->done = true;
      sync_folder(entry->target);
      return candidate;
    }
    // The candidate is taken: try the next number.
    if (errno == EEXIST || errno == ENOTEMPTY) continue;
    // EINVAL is read as the flag being unsupported; any other errno ends the save and the entry
    // removes the temporary folder.
    if (errno != EINVAL) return errno_error(candidate.string());
    // A file system without RENAME_NOREPLACE: look first, then rename.
    std::error_code error;
    if (fs::exists(candidate, error)) continue;
    if (::rename(entry->temporary.c_str(), candidate.c_str()) != 0) return errno_error(candidate.string());
    entry->done = true;
    return candidate;
  }
  // After 9999 names are taken, the temporary folder is removed as the entry is destroyed.
  return make_error("failed: no free folder name for \"" + entry->name + "\"");
}

// Takes the entry out of the map; if no command still holds it, the temporary is removed right
// here (the test sees an empty folder straight after).
Status FileTransfers::abort_save(const std::string& token) {
  auto entry = take(token);
  if (!entry) return unknown_token();
  return ok_status();  // the entry removes its temporary when the last holder lets go
}

Result<OpenedFile> FileTransfers::begin_open(const fs::path& path) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::open;
  entry->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (entry->fd < 0) return errno_error(path.string());
  struct stat status {};
  // Size and type come from the opened fd, so they describe the same file that later reads use.
  if (::fstat(entry->fd, &status) != 0) return errno_error(path.string());
  // Folders and other non-regular files are refused; returning here closes the fd through the
  // entry's destructor.
  if (!S_ISREG(status.st_mode)) return make_error("invalid: " + path.string() + " is no regular file");
  entry->size = static_cast<std::uint64_t>(status.st_size);
  // Copied before the entry is moved into add_entry.
  const std::uint64_t size = entry->size;
  auto token = add_entry(std::move(entry));
  if (!token) return Error{token.error()};
  return OpenedFile{token.value(), size};
}

Result<std::string> FileTransfers::read_chunk(const std::string& token, std::uint64_t offset, std::uint64_t length) {
  auto entry = find(token);
  if (!entry) return unknown_token();
  if (entry->kind != Entry::Kind::open) return make_error("invalid: read_chunk needs the token of an opened file");
  // Checked before the buffer of `length` bytes is allocated.
  if (length > kMaxChunkBytes) return make_error("invalid: more than 8 MiB in one read");
  std::string bytes(length, '\0');
  std::size_t filled = 0;
  std::lock_guard lock(entry->mutex);
  while (filled < length) {
    // pread reads at an explicit offset without moving a shared file position, and the loop
    // handles short reads.
    const ssize_t got = ::pread(entry->fd, bytes.data() + filled, length - filled, static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_error("reading");
    }
    // End of file: a 10-byte file read from offset 8 for 100 bytes gets 2 bytes and then 0, so
    // "89" is returned.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Trims the unread tail; an offset past the end gives an empty string.
  bytes.resize(filled);
  return bytes;
}

// Ends the token; the fd closes once no running read still holds the entry.
Status FileTransfers::close_open(const std::string& token) {
  auto entry = take(token);
  if (!entry) return unknown_token();
  return ok_status();
}

}  // namespace tarnwick
