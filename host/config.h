// The host configuration: product facts, the window description and the places the program
// uses on disk, built once at start on the configuration thread and read-only afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/result.h"

namespace tarnwick {

// The one window of the program.
struct WindowDescription {
  std::string label = "main";
  std::string title = "Tarnwick";
  int width = 1300;   // inner size in logical pixels
  int height = 750;
  bool resizable = true;
  bool decorated = true;
  bool centred = true;
};

struct HostConfig {
  std::string product_name = "Tarnwick";
  std::string version;
  std::string identifier = "app.tarnwick.tarnwick";
  std::string description = "Simple yet powerful note-taking!";
  WindowDescription window;
  // The origin the interface is served from. Web storage is bound to it: never change it.
  std::string app_origin = "tarnwick://app";
  std::string start_page = "tarnwick://app/index.html";
  std::filesystem::path data_dir;   // the web view's persistent storage
  std::filesystem::path cache_dir;  // the web view's cache
  std::string version_url;          // endpoint of the published version
  std::string sync_service_url;     // the sync server the interface starts with; empty: its own default
};

// Reads one environment variable; nullopt when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
EnvironmentReader process_environment();

// Builds the configuration from the build settings and the environment:
// TARNWICK_DATA_DIR (data in <dir>/data, cache in <dir>/cache), else XDG_DATA_HOME and
// XDG_CACHE_HOME (defaults ~/.local/share and ~/.cache) with "tarnwick" below them;
// TARNWICK_VERSION_URL replaces the built-in version endpoint; TARNWICK_SYNC_URL names the
// sync server the interface uses unless the user chose another.
// Creates the two directories. Fails, with the reason, when a directory cannot be created
// or used, when no home directory is known, when the version endpoint is not an http or
// https address, or when the sync address is neither https nor http to a loopback address.
Result<HostConfig> build_config(const EnvironmentReader& environment);

}  // namespace tarnwick
