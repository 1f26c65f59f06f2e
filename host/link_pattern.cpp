// The link rule of the open command, written out by hand: the accepted form is a fixed scheme
// prefix, one word character and one more character, so no regex engine is needed, and word
// characters are judged on Unicode code points rather than on bytes.
#include "host/link_pattern.h"

#include <array>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <wctype.h>

namespace tarnwick {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence at the front of `text`; nullopt for a malformed one.
std::optional<Decoded> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return Decoded{first, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2;
    code_point = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    code_point = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    code_point = first & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return Decoded{code_point, length};
}

bool is_word_character(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // Classified under the UTF-8 C locale, independent of the process's own locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};

}  // namespace

bool is_openable_link(std::string_view link) {
  for (std::string_view prefix : kPrefixes) {
    if (!link.starts_with(prefix)) continue;
    const std::string_view rest = link.substr(prefix.size());
    const auto word = decode_utf8(rest);
    if (!word || !is_word_character(word->code_point)) continue;
    const auto after = decode_utf8(rest.substr(word->length));
    if (after && after->code_point != U'\n') return true;
  }
  return false;
}

}  // namespace tarnwick
