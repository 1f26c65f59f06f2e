// The server's log: one line per event on standard error, with a UTC time stamp and a level.
// Thread-safe. Never pass secrets (tokens, codes outside the development outbox, passwords) to it.
#pragma once

#include <string_view>

namespace tarnwick::server {

enum class LogLevel { kInfo, kWarning, kError };

// Writes one line; `message` should not end with a newline.
void log_line(LogLevel level, std::string_view message);

inline void log_info(std::string_view message) { log_line(LogLevel::kInfo, message); }
inline void log_warning(std::string_view message) { log_line(LogLevel::kWarning, message); }
inline void log_error(std::string_view message) { log_line(LogLevel::kError, message); }

}  // namespace tarnwick::server
