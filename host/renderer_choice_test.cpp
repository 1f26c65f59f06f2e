// The renderer choice: software without a GPU or when asked, never over a variable already set.
#include "host/renderer_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

// Builds an EnvironmentReader over a fixed map, so each case sees only its own variables and never
// the real process environment. A name missing from the map reads as unset, while a name mapped to
// "" reads as set, which the last case relies on.
EnvironmentReader environment_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// The list renderer_environment returns when it chooses software and none of the three is set, in
// the order of its own table; EXPECT_EQ compares whole vectors, so that order matters.
const Variables kAllSoftware = {
    {"GSK_RENDERER", "cairo"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};

// Covers both switches, the GPU and TARNWICK_RENDERING, with "fast" standing for any unrecognised
// request. The last two cases show that a variable already present, even with an empty value, is
// dropped from the list while the others stay.
TEST(RendererEnvironment, SoftwareWithoutGpuOrWhenAsked) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    bool has_gpu;
    Variables expected;
  } cases[] = {
      {"no GPU", {}, false, kAllSoftware},
      {"a GPU", {}, true, {}},
      {"asked for software with a GPU", {{"TARNWICK_RENDERING", "software"}}, true, kAllSoftware},
      {"asked for the default without a GPU", {{"TARNWICK_RENDERING", "default"}}, false, {}},
      {"an unknown request counts as unset", {{"TARNWICK_RENDERING", "fast"}}, false, kAllSoftware},
      {"a user's own GTK renderer is kept",
       {{"GSK_RENDERER", "ngl"}},
       false,
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}},
      {"an empty setting is still the user's", {{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}, false,
       {{"GSK_RENDERER", "cairo"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the report, since every case shares the one EXPECT_EQ below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderer_environment(environment_of(c.environment), c.has_gpu), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick
