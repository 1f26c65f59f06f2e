// Builds the host configuration from the build settings and the environment.
#include "host/config.h"

#include <cstdlib>
#include <regex>
#include <system_error>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

Status ensure_directory(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return make_error("cannot create directory " + dir.string() + ": " + error.message());
  if (!fs::is_directory(dir, error)) return make_error(dir.string() + " is not a directory");
  return ok_status();
}

// The directory named by `variable`, or `fallback` below the home directory.
Result<fs::path> xdg_base(const EnvironmentReader& environment, const std::string& variable,
                          const fs::path& fallback) {
  if (auto value = environment(variable); value && fs::path(*value).is_absolute()) return fs::path(*value);
  auto home = environment("HOME");
  if (!home || home->empty()) return make_error("neither " + variable + " nor HOME is set");
  return fs::path(*home) / fallback;
}

bool is_web_address(const std::string& url) {
  return (url.starts_with("https://") && url.size() > 8) || (url.starts_with("http://") && url.size() > 7);
}

// Codes, tokens and notes must not cross a network in the clear: plain http only to this machine.
bool is_sync_address(const std::string& url) {
  static const std::regex kAddress(R"(^(https://[^\s/?#@]+|http://(localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\])(:\d{1,5})?)(/[^\s?#]*)?$)",
                                   std::regex::icase);
  return std::regex_match(url, kAddress);
}

}  // namespace

EnvironmentReader process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<HostConfig> build_config(const EnvironmentReader& environment) {
  HostConfig config;
  config.version = TARNWICK_VERSION;

  config.version_url = TARNWICK_DEFAULT_VERSION_URL;
  if (auto url = environment("TARNWICK_VERSION_URL"); url && !url->empty()) config.version_url = *url;
  if (!is_web_address(config.version_url)) {
    return make_error("the version endpoint \"" + config.version_url + "\" is not an http or https address");
  }

  if (auto url = environment("TARNWICK_SYNC_URL"); url && !url->empty()) {
    if (!is_sync_address(*url)) {
      return make_error("the sync server address \"" + *url +
                        "\" must be an https address, or http to this machine (localhost, 127.x.x.x, [::1])");
    }
    config.sync_service_url = *url;
  }

  if (auto dir = environment("TARNWICK_DATA_DIR"); dir && !dir->empty()) {
    fs::path root = fs::absolute(fs::path(*dir));
    config.data_dir = root / "data";
    config.cache_dir = root / "cache";
  } else {
    auto data_home = xdg_base(environment, "XDG_DATA_HOME", ".local/share");
    if (!data_home) return Error{data_home.error()};
    auto cache_home = xdg_base(environment, "XDG_CACHE_HOME", ".cache");
    if (!cache_home) return Error{cache_home.error()};
    config.data_dir = data_home.value() / "tarnwick";
    config.cache_dir = cache_home.value() / "tarnwick";
  }
  for (const auto& dir : {config.data_dir, config.cache_dir}) {
    if (auto status = ensure_directory(dir); !status) return Error{status.error()};
  }
  return config;
}

}  // namespace tarnwick
