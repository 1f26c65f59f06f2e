// Line-buffered logging to standard error, serialised so lines of two threads never mix.
#include "host/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace tarnwick {

// TARNWICK_LOG is read on the first call only, so later changes to it have no effect. Only the
// exact value "debug" turns debug lines on; "Debug" or "1" do not.
bool debug_log_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TARNWICK_LOG");
    return value != nullptr && std::strcmp(value, "debug") == 0;
  }();
  return enabled;
}

void log_line(LogLevel level, std::string_view message) {
  if (level == LogLevel::kDebug && !debug_log_enabled()) return;
  static std::mutex mutex;
  const char* name = level == LogLevel::kDebug ? "debug" : level == LogLevel::kWarning ? "warning" : "error";
  std::string line = "tarnwick ";
  line += name;
  line += ": ";
  line += message;
  line += '\n';
  // The whole line is built before the lock is taken. The lock then covers just one fwrite and a
  // flush, which keeps lines from two threads whole.
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarnwick
