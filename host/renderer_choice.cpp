// The renderer choice as a pure function of the environment and of whether a GPU is present.
#include "host/renderer_choice.h"

namespace tarnwick {

std::vector<std::pair<std::string, std::string>> renderer_environment(const EnvironmentReader& environment,
                                                                       bool has_gpu) {
  static const std::pair<std::string, std::string> kSoftware[] = {
      {"GSK_RENDERER", "cairo"},
      {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
  };
  const std::string asked = environment("TARNWICK_RENDERING").value_or("");
  const bool software = asked == "software" || (asked != "default" && !has_gpu);
  std::vector<std::pair<std::string, std::string>> result;
  if (!software) return result;
  for (const auto& variable : kSoftware) {
    if (!environment(variable.first)) result.push_back(variable);
  }
  return result;
}

}  // namespace tarnwick
