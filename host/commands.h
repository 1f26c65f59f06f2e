// The commands the interface may send the host, and their dispatch. A message is the JSON
// object {"command": name, "args": {...}}; every message gets exactly one answer through its
// CommandReply, possibly later and from another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
// Any other name, and a message that is not such an object, is rejected with an error text.
void dispatch_command(const CommandServices& services, std::string_view message_json,
                      const std::shared_ptr<CommandReply>& reply);

}  // namespace tarnwick
