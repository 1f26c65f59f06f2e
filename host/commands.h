// The commands the interface may send the host, and their dispatch. A message is the JSON
// object {"command": name, "args": {...}}; every message gets exactly one answer through its
// CommandReply, possibly later and from another thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/file_transfer.h"
#include "host/result.h"
#include "host/version_fetch.h"

namespace tarnwick {

// The answer to one command. Exactly one of resolve or reject is called, from any thread;
// implementations carry the answer to wherever it must be delivered.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& message) = 0;
};

// What the commands need from the rest of the host.
struct CommandServices {
  std::string version;      // answered by app_version
  std::string version_url;  // fetched by get_wp_version
  std::string data_directory;    // answered by host_info: where the user's data lives
  std::string sync_service_url;  // answered by host_info; empty: none set for this run
  FetchLimits fetch_limits;
  // Hands an already checked link to the system's default handler and reports the outcome.
  std::function<void(const std::string& link, std::function<void(Status)> done)> open_external;
  // Closes the window as the close button does (pending saves written first).
  std::function<void()> close_window;
  // Runs a blocking job away from the calling (main) thread.
  std::function<void(std::function<void()>)> run_in_background;
  // The tokens of the file commands; null: every file command is refused.
  std::shared_ptr<FileTransfers> files;
  // Shows the system's file dialog; `done` gets the chosen path, nothing when cancelled, or an error.
  std::function<void(const FileDialogRequest& request,
                     std::function<void(Result<std::optional<std::filesystem::path>>)> done)>
      choose_file;
};

// Runs `job` on a new detached thread (the default background runner).
void run_on_detached_thread(std::function<void()> job);

// Parses one message and answers it:
//   app_version     resolves with the version text;
//   get_wp_version  resolves with the published version, fetched in the background, or
//                   rejects with "Version not found" or the transfer or parse error;
//   open_link       {path, with}: resolves with null once a link that passes the link rule
//                   has been handed to the system; rejects refused links, a named program
//                   ("with"), and a failed hand-over;
//   host_info       resolves with {"data_directory": text, "sync_service_url": text or null};
//   quit_app        resolves with null, then closes the window as its close button does.
// File commands (file_commands.h). The page never names a path: dialogs answer tokens. Failures
// reject with a text that starts with a code: "no_space: ", "no_permission: ", "not_found: ",
// "invalid: " (bad arguments) or "failed: ". The dialogs take an optional "title" (the window title).
//   choose_save_file   {suggested_name, kind: "archive"|"html"}: the save dialog; resolves with
//                      {token, name} or null when cancelled; writes go to a temporary beside the file;
//   choose_save_folder {suggested_name}: a parent folder; the folder suggested_name is made in it
//                      (numbered " (2)" when taken) at finish_save; resolves with {token, name} or null;
//   write_chunk        {token, data_base64}: appends at most 8 MiB to a file save; resolves with null;
//   write_folder_file  {token, path, data_base64, append}: writes one file of a folder save at a
//                      relative "/"-separated path without "..", "." or empty segments, at most 8 MiB
//                      per call (append: true adds to the file); resolves with null;
//   finish_save        {token}: fsyncs and renames the save into place; resolves with {path};
//   abort_save         {token}: removes the save's temporary; resolves with null;
//   choose_open_file   {kind}: the open dialog; resolves with {token, name, size} or null;
//   read_chunk         {token, offset, length <= 8 MiB}: resolves with the bytes as base64 text;
//   close_open         {token}: resolves with null;
//   begin_backup {name}, open_backup {name}, remove_backup {name}, list_backups: files of the
//                      backups folder of the data directory, named ^[A-Za-z0-9._-]{1,120}\.tarnwick$;
//                      they answer {token}, {token, size}, null and [{name, size, modified_ms}]
//                      (newest first).
// Any other name, and a message that is not such an object, is rejected with an error text.
void dispatch_command(const CommandServices& services, std::string_view message_json,
                      const std::shared_ptr<CommandReply>& reply);

}  // namespace tarnwick
