// Start of the host in its fixed order: the application description, the configuration on
// its own thread, then the window and its event loop on the main thread.
#include "host/app.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "host/asset_table.h"
#include "host/commands.h"
#include "host/file_commands.h"
#include "host/link_interception.h"
#include "host/link_pattern.h"
#include "host/log.h"

namespace tarnwick {

void fatal_stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

Result<HostConfig> build_config_on_config_thread() {
  std::optional<Result<HostConfig>> built;
  auto started = platform::run_on_new_thread_and_wait(kConfigThreadName, kConfigThreadStackBytes,
                                                      [&built] { built.emplace(build_config(process_environment())); });
  if (!started) fatal_stop("unable to create thread with 8MiB stack");
  return std::move(*built);
}

std::string unique_instance_name(const std::string& identifier, const std::filesystem::path& data_dir) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(data_dir, error);
  const std::string path = error ? std::filesystem::absolute(data_dir).lexically_normal().string() : canonical.string();
  // FNV-1a: stable across builds and platforms, which std::hash is not.
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : path) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, ".d%016llx", static_cast<unsigned long long>(hash));
  return identifier + suffix;
}

platform::AppSpec make_app_spec(const HostConfig& config) {
  platform::AppSpec spec;
  spec.application_id = config.identifier;
  // A data directory of its own (tests, portable use) is a program of its own.
  if (process_environment()("TARNWICK_DATA_DIR")) {
    spec.unique_name = unique_instance_name(config.identifier, config.data_dir);
  }
  spec.window = config.window;
  spec.scheme = "tarnwick";
  spec.host = "app";
  spec.start_url = config.start_page;
  spec.data_dir = config.data_dir;
  spec.cache_dir = config.cache_dir;
  spec.message_handler_name = "tarnwick";
  spec.document_start_scripts.emplace_back(link_interception_script());

  spec.serve_asset = [](const std::string& path) -> Result<platform::AssetResponse> {
    auto asset = load_asset(embedded_asset_table(), path);
    if (!asset) return Error{asset.error()};
    return platform::AssetResponse{asset.value().bytes, asset.value().content_type};
  };

  CommandServices services;
  services.version = config.version;
  services.version_url = config.version_url;
  services.data_directory = config.data_dir.string();
  services.sync_service_url = config.sync_service_url;
  services.open_external = [](const std::string& link, std::function<void(Status)> done) {
    platform::open_with_default_handler(link, std::move(done));
  };
  services.run_in_background = run_on_detached_thread;
  services.close_window = [] { platform::post_to_main_thread(platform::quit_application); };
  // Lives as long as the program: unfinished saves are removed when it goes at exit.
  static auto files = std::make_shared<FileTransfers>(config.data_dir / "backups");
  services.files = files;
  services.choose_file = platform::show_file_dialog;
  spec.on_message = [services](const std::string& message, std::shared_ptr<CommandReply> reply) {
    dispatch_command(services, message, reply);
  };
  // A save's bytes as a request body, without base64 (the page falls back to write_chunk).
  spec.on_upload = [services](const std::string& path, const std::string& query, std::string body,
                              std::function<void(Status)> done) {
    if (path != kWriteChunkPath) return done(make_error("not_found: no upload at " + path));
    write_chunk_body(services, query, std::move(body), std::move(done));
  };

  // A new window or a navigation away from the app that the user asked for (a click) leaves
  // through the same gate as the open_link command.
  spec.on_external_link = [](const std::string& url) {
    if (!is_openable_link(url)) {
      log_debug("not opening " + url);
      return;
    }
    platform::open_with_default_handler(url, [url](Status status) {
      if (!status) log_warning("opening " + url + " failed: " + status.error());
    });
  };
  return spec;
}

int run_app() {
  auto config = build_config_on_config_thread();
  if (!config) {
    std::fprintf(stderr, "tarnwick: building the generated configuration failed: %s\n", config.error().c_str());
    return EXIT_FAILURE;
  }
  const platform::AppSpec spec = make_app_spec(config.value());
  if (auto status = platform::run_application(spec); !status) {
    fatal_stop("error while running varnu application: " + status.error());
  }
  return EXIT_SUCCESS;
}

}  // namespace tarnwick
