// Helpers shared by the backends.
#include "store/store_util.h"

namespace tarnwick::store {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only bytes A-Z are changed; UTF-8 bytes fall outside that range whether char is signed or
    // not, so they pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::int64_t window_start(std::int64_t now_ms, std::int64_t window_ms) {
  // In C++, % truncates toward zero, so a negative now_ms gives a negative remainder. With window
  // 1000, now -1 gives remainder -1, corrected to 999, so the start is -1000; now 2500 gives 2000.
  std::int64_t remainder = now_ms % window_ms;
  if (remainder < 0) remainder += window_ms;
  return now_ms - remainder;
}

StoreError corrupt_record_error(std::string_view table, std::string_view id) {
  return make_store_error(StoreErrorCode::kCorrupt,
                          "stored record " + std::string(table) + "/" + std::string(id) + " is unreadable");
}

StoreError newer_schema_error(std::int64_t found, std::int64_t supported) {
  return make_store_error(StoreErrorCode::kCorrupt,
                          "the database has schema version " + std::to_string(found) +
                              "; this server knows up to " + std::to_string(supported));
}

}  // namespace tarnwick::store
