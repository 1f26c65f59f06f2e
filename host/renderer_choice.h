// Which way the web view draws. Without a GPU the engine's GL path runs on a software GL driver,
// which costs several times the CPU and memory of its plain software path; the program then takes
// the software path unless the user set the engine's and GTK's variables, or TARNWICK_RENDERING, himself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/config.h"

namespace tarnwick {

// The environment variables to set before GTK starts, as name and value. TARNWICK_RENDERING
// "software" asks for the software path, "default" for the engine's own choice; unset (or any
// other value) means software when `has_gpu` is false. A variable that is already set is never
// in the list, so a user's own setting wins.
std::vector<std::pair<std::string, std::string>> renderer_environment(const EnvironmentReader& environment,
                                                                       bool has_gpu);

}  // namespace tarnwick
