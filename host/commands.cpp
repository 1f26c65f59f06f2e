// Dispatch of the interface's commands. Only the names below are served; arguments are checked
// here, before anything reaches the system.
#include "host/commands.h"

#include <thread>
#include <utility>

#include "host/file_commands.h"
#include "host/link_pattern.h"
#include "host/log.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// Keeps error texts short when they quote what the page sent.
std::string quote_for_error(std::string_view text) {
  constexpr std::size_t kMaxQuoted = 200;
  std::string result = "\"";
  result += text.substr(0, kMaxQuoted);
  if (text.size() > kMaxQuoted) result += "...";
  result += "\"";
  return result;
}

void open_link(const CommandServices& services, const json& args, const std::shared_ptr<CommandReply>& reply) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
    reply->reject("open_link needs a text argument \"path\"");
    return;
  }
  // Letting the page name the program that opens a link would let page content start any
  // program on the machine; only the system's default handler is used.
  if (args.contains("with") && !args["with"].is_null()) {
    reply->reject("open_link does not open links with a named program");
    return;
  }
  const std::string path = args["path"].get<std::string>();
  if (!is_openable_link(path)) {
    reply->reject("open_link refused " + quote_for_error(path) + ": only http, https, mailto and tel links are opened");
    return;
  }
  services.open_external(path, [reply, path](Status status) {
    if (status) {
      reply->resolve(nullptr);
    } else {
      log_warning("opening " + path + " failed: " + status.error());
      reply->reject(status.error());
    }
  });
}

void get_wp_version(const CommandServices& services, const std::shared_ptr<CommandReply>& reply) {
  services.run_in_background([url = services.version_url, limits = services.fetch_limits, reply] {
    auto version = fetch_published_version(url, limits);
    if (version) {
      reply->resolve(version.value());
    } else {
      reply->reject(version.error());
    }
  });
}

}  // namespace

void run_on_detached_thread(std::function<void()> job) { std::thread(std::move(job)).detach(); }

void dispatch_command(const CommandServices& services, std::string_view message_json,
                      const std::shared_ptr<CommandReply>& reply) {
  json message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object() || !message.contains("command") ||
      !message["command"].is_string()) {
    reply->reject("a command message must be an object with a text member \"command\"");
    return;
  }
  const std::string name = message["command"].get<std::string>();
  // Moved, not copied: a file command's argument may hold 11 MB of base64 text.
  const json args = message.contains("args") ? std::move(message["args"]) : json::object();

  if (name == "app_version") {
    reply->resolve(services.version);
  } else if (name == "get_wp_version") {
    get_wp_version(services, reply);
  } else if (name == "open_link") {
    open_link(services, args, reply);
  } else if (name == "quit_app") {
    // The page may be unable to close its own window (window.close() is refused once the view
    // has a history), e.g. from the message shown when the store cannot be opened.
    reply->resolve(nullptr);
    if (services.close_window) services.close_window();
  } else if (name == "host_info") {
    reply->resolve({{"data_directory", services.data_directory},
                    {"sync_service_url", services.sync_service_url.empty() ? json(nullptr) : json(services.sync_service_url)}});
  } else if (!dispatch_file_command(services, name, args, reply)) {
    reply->reject("unknown command " + quote_for_error(name));
  }
}

}  // namespace tarnwick
