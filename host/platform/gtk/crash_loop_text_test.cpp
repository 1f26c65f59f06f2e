// The language of the crash-loop message follows the first language of the system's list the
// program has, whatever the list's locale spelling.
#include "host/platform/gtk/crash_loop_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::platform {
namespace {

TEST(CrashLoopText, FollowsTheFirstKnownLanguageOfTheList) {
  struct Case {
    std::vector<const char*> names;
    std::string language;
  };
  const Case cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de", "C", nullptr}, "de"},
      {{"fr_CA@euro", "C", nullptr}, "fr"},
      {{"pt_BR", "pt", "es", "C", nullptr}, "es"},
      {{"C", nullptr}, "en"},
      {{"dez", "frisian", nullptr}, "en"},  // a prefix alone is not the language
      {{nullptr}, "en"},
  };
  for (const auto& c : cases) {
    const CrashLoopText& text = crash_loop_text(c.names.data());
    EXPECT_EQ(text.language, c.language) << c.names[0];
    EXPECT_STRNE(text.quit, "");
  }
}

}  // namespace
}  // namespace tarnwick::platform
