// Files the page writes or reads outside its storage, addressed by unguessable tokens so that the
// page never names a path: saves into a temporary file or folder beside the target, renamed into
// place at finish; reads of a chosen file; and the backups folder of the data directory.
// Thread-safe: commands for different tokens may run at the same time on any threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace tarnwick {

// Every error text below starts with one of these codes and ": " (the page reads the code):
//   no_space, no_permission, not_found, invalid, failed.
// The error text for an errno value, with its code: "no_space: <context>: <strerror>".
std::string file_error_text(int error_number, std::string_view context);

// Whether `path` is a relative "/"-separated path the page may write inside a saved folder:
// not empty, no empty, "." or ".." segments, no NUL or backslash, no segment over 255 bytes.
bool is_valid_relative_path(std::string_view path);

// Whether `name` may name a file or folder made by a save: one segment, not "." or "..",
// no "/", NUL or control characters, at most 255 bytes.
bool is_valid_file_name(std::string_view name);

// Whether `name` is a backup file name: ^[A-Za-z0-9._-]{1,120}\.tarnwick$
bool is_valid_backup_name(std::string_view name);

// Bytes per write_chunk or read_chunk at most.
inline constexpr std::size_t kMaxChunkBytes = 8 * 1024 * 1024;
// Tokens open at the same time at most; a further one is refused until one is finished or closed.
inline constexpr std::size_t kMaxOpenTokens = 32;

// What a file dialog is asked for: saving a file, opening one, or choosing the parent folder of a
// folder save. `kind` ("archive" or "html") picks the file filter; `suggested_name` the name shown;
// `title` the window title in the page's language (empty: an English one).
struct FileDialogRequest {
  enum class Mode { save_file, open_file, choose_folder };
  Mode mode = Mode::save_file;
  std::string kind;
  std::string suggested_name;
  std::string title;
};

struct OpenedFile {
  std::string token;
  std::uint64_t size = 0;
};

struct BackupFile {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
};

class FileTransfers {
 public:
  // `backups_directory` is made when the first backup is written.
  explicit FileTransfers(std::filesystem::path backups_directory);
  // Removes the temporaries of every unfinished save.
  ~FileTransfers();
  FileTransfers(const FileTransfers&) = delete;
  FileTransfers& operator=(const FileTransfers&) = delete;

  // Starts a save whose result replaces `target` at finish; nothing is written under `target` before.
  Result<std::string> begin_file_save(const std::filesystem::path& target);
  // Starts a save of the folder `name` inside `parent`, made (numbered " (2)" etc. when taken) at finish.
  Result<std::string> begin_folder_save(const std::filesystem::path& parent, const std::string& name);
  // Appends to a file save; at most kMaxChunkBytes.
  Status write_chunk(const std::string& token, std::string_view bytes);
  // Writes one file of a folder save at `relative_path` (checked), making its folders; with `append`
  // adds to what the file holds (a file larger than one chunk is written in several calls).
  Status write_folder_file(const std::string& token, std::string_view relative_path, std::string_view bytes,
                           bool append = false);
  // Flushes the save to disk and renames it into place; gives the final path. The token ends either way.
  Result<std::filesystem::path> finish_save(const std::string& token);
  // Removes what a save wrote; the token ends. Fails only for an unknown token.
  Status abort_save(const std::string& token);

  // Opens `path` for reading.
  Result<OpenedFile> begin_open(const std::filesystem::path& path);
  // Up to `length` (at most kMaxChunkBytes) bytes from `offset`; fewer at the end of the file.
  Result<std::string> read_chunk(const std::string& token, std::uint64_t offset, std::uint64_t length);
  // Closes an opened file; the token ends.
  Status close_open(const std::string& token);

  // The backups folder: names are checked with is_valid_backup_name. Starting a backup first removes
  // the hidden temporaries of backups that a crash left unfinished (only names of that form, and
  // none that a running save of this program still writes).
  Result<std::string> begin_backup(const std::string& name);
  Result<std::vector<BackupFile>> list_backups() const;  // newest first
  Result<OpenedFile> open_backup(const std::string& name);
  Status remove_backup(const std::string& name);

  // Ends every token, removing the temporaries of unfinished saves (at shutdown).
  void abandon_all();

 private:
  struct Entry;
  Result<std::string> add_entry(std::shared_ptr<Entry> entry);
  std::shared_ptr<Entry> find(const std::string& token) const;
  std::shared_ptr<Entry> take(const std::string& token);
  bool is_running_temporary(const std::filesystem::path& path) const;
  void remove_stale_backup_temporaries() const;

  std::filesystem::path backups_directory_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace tarnwick
