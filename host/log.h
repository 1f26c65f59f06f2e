// The host's log: one line per call on standard error.
// Debug lines are written only when TARNWICK_LOG=debug; warnings and errors always.
// Safe to call from any thread.
#pragma once

#include <string_view>

namespace tarnwick {

enum class LogLevel { kDebug, kWarning, kError };

// Writes "tarnwick <level>: <message>" as one line.
void log_line(LogLevel level, std::string_view message);

inline void log_debug(std::string_view message) { log_line(LogLevel::kDebug, message); }
inline void log_warning(std::string_view message) { log_line(LogLevel::kWarning, message); }
inline void log_error(std::string_view message) { log_line(LogLevel::kError, message); }

// True when debug lines are written (read once from TARNWICK_LOG).
bool debug_log_enabled();

}  // namespace tarnwick
