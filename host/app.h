// The host's main function and the pieces it is assembled from: the configuration thread,
// the window description and the command handler. A test harness reuses them to start the
// same host with hooks of its own.
#pragma once

#include <string>

#include "host/config.h"
#include "host/platform/platform.h"

namespace tarnwick {

// Name and stack size of the thread that builds the configuration.
inline constexpr const char* kConfigThreadName = "generated varnu context creation";
inline constexpr std::size_t kConfigThreadStackBytes = 8 * 1024 * 1024;

// Builds the configuration on its own thread and waits for it. A thread that cannot be
// created is fatal ("unable to create thread with 8MiB stack"); a configuration that cannot
// be built returns its error.
Result<HostConfig> build_config_on_config_thread();

// The name the program holds on the session bus when it keeps its data in `data_dir` of its
// own: `identifier` plus ".d" and 16 hex digits of a hash of the directory's canonical path
// (a valid bus name element). The same directory always gives the same name.
std::string unique_instance_name(const std::string& identifier, const std::filesystem::path& data_dir);

// Everything the platform needs to show the interface under this configuration: the asset
// table served under the app origin, the commands, the link-interception script.
platform::AppSpec make_app_spec(const HostConfig& config);

// Writes "error while running varnu application: <reason>" (or another fatal message) to
// standard error and ends the process with a failure status.
[[noreturn]] void fatal_stop(const std::string& message);

// The host's main function: configuration, window, event loop. Returns the process's exit status.
int run_app();

}  // namespace tarnwick
