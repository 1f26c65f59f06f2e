// UTF-8 text as devices send it: counting characters (code points), finding control characters,
// and cutting text at a character boundary so that what the server writes back is always valid
// UTF-8. Pure functions; the protocol parser and the answer writer use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::sync {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of code points in `text`, which must be valid UTF-8.
std::size_t code_point_count(std::string_view text);

// True when `text` (valid UTF-8) holds a C0 or C1 control character: U+0000–U+001F or
// U+007F–U+009F.
bool has_control_character(std::string_view text);

// At most the first `max_code_points` characters of `text`, never ending inside a character. Text
// that is not valid UTF-8 gives "" (there is no character boundary to trust in it).
std::string cut_at_character(std::string_view text, std::size_t max_code_points);

}  // namespace tarnwick::sync
