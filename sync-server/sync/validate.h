// Checks of the values a device sends: ids, field paths, tagged bytes inside records, and the
// nesting of a body before it is parsed. Used by the protocol parser; pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/change.h"

namespace tarnwick::sync {

// True when `value` is valid UTF-8 text of 1..kMaxIdLength characters (code points) without C0 or
// C1 control characters: the form of record ids, change ids and device ids.
bool is_valid_key_text(const nlohmann::json& value);

// Splits a dotted field path ("data.register") into its segments. Refuses (code
// "INVALID_FIELD_PATH") an empty path, an empty segment, more than kMaxPathDepth segments, a
// segment longer than kMaxPathSegmentLength characters or with C0/C1 control characters, and any
// path whose first segment is "id" (the record's key). `dotted` must be valid UTF-8.
std::variant<std::vector<std::string>, Rejection> parse_field_path(std::string_view dotted);

// True when `text` is standard base64 with padding (RFC 4648 §4), the empty text included.
bool is_base64(std::string_view text);

// Checks every value inside a record: an object with a member "$bytes" must have no other member,
// and that member must be base64 text (code "INVALID_BYTES").
std::optional<Rejection> check_record_values(const nlohmann::json& record);

// True when no array or object in the JSON text `text` is nested deeper than `max_depth`. Works on
// the raw text (strings are skipped), so it runs before a parser could recurse.
bool nesting_within(std::string_view text, std::size_t max_depth);

}  // namespace tarnwick::sync
