// Small helpers the backends share: address normalisation, rate-limit windows and the wording of
// errors that do not come from a database library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/result.h"

namespace tarnwick::store {

// `text` with the ASCII letters A-Z lower-cased; other bytes (UTF-8 included) are kept.
std::string lower_ascii(std::string_view text);

// The start of the fixed window of `window_ms` (> 0) that holds `now_ms`, for negative times too.
std::int64_t window_start(std::int64_t now_ms, std::int64_t window_ms);

// kCorrupt: the stored row of (table, id) cannot be read back.
StoreError corrupt_record_error(std::string_view table, std::string_view id);

// kCorrupt: the database was written by a newer server.
StoreError newer_schema_error(std::int64_t found, std::int64_t supported);

}  // namespace tarnwick::store
