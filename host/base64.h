// Base64 (standard alphabet, padded) for the bytes that cross the page's command channel.
#pragma once

#include <string>
#include <string_view>

#include "host/result.h"

namespace tarnwick {

// The padded base64 text of `bytes`.
std::string encode_base64(std::string_view bytes);

// The bytes of `text`. Fails on any character outside the alphabet (no whitespace), a length
// that is not a multiple of four, padding anywhere but at the end, and non-zero padding bits.
Result<std::string> decode_base64(std::string_view text);

}  // namespace tarnwick
