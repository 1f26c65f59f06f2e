// UTF-8 checks and cuts (see utf8.h).
#include "sync/utf8.h"

namespace tarnwick::sync {
namespace {

// The length of the well-formed sequence that starts at `at`, or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  // Callers pass at below size, so the lead byte is in range; later bytes are read only after the
  // length check below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The narrowed second-byte ranges shut out overlong forms (E0 below A0, F0 below 90) and code
  // points past U+10FFFF (F4 above 8F). C0, C1 and F5 onward never start a sequence.
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead == 0xe0) length = 3, low = 0xa0;
  else if (lead == 0xed) length = 3, high = 0x9f;  // no surrogates
  else if (lead >= 0xe1 && lead <= 0xef) length = 3;
  else if (lead == 0xf0) length = 4, low = 0x90;
  else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
  else if (lead == 0xf4) length = 4, high = 0x8f;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed: E2 82 at the very end gives 0.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a code point, so C3 A9 counts
    // as 1.
    if ((c & 0xc0) != 0x80) ++count;
  }
  return count;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080–U+009F are C2 80 – C2 9F.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return true;
  }
  return false;
}

std::string cut_at_character(std::string_view text, std::size_t max_code_points) {
  // Invalid text is refused up front, so every step in the loop below gets a non-zero length and
  // always advances.
  if (!is_valid_utf8(text)) return {};
  std::size_t at = 0;
  // For "aé" with max 1, the loop stops after one step with at = 1 and returns "a"; a max of 0
  // returns "".
  for (std::size_t count = 0; at < text.size() && count < max_code_points; ++count) {
    at += sequence_length(text, at);
  }
  return std::string(text.substr(0, at));
}

}  // namespace tarnwick::sync
