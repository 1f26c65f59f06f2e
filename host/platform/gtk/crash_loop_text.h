// The message shown when the web process keeps ending, in the languages the program speaks.
// Native, because the page cannot be trusted to run at that point.
#pragma once

namespace tarnwick::platform {

struct CrashLoopText {
  const char* language;  // "en", "de", "es", "fr"
  const char* heading;
  const char* body;
  const char* quit;
};

// The text for the first of `language_names` (as g_get_language_names gives them, e.g.
// "de_DE.UTF-8", "de", "C"; null-terminated) the program has; English when none matches.
const CrashLoopText& crash_loop_text(const char* const* language_names);

}  // namespace tarnwick::platform
