// Base64 with strict decoding: a text the page did not make with a standard encoder is refused
// rather than read into other bytes.
#include "host/base64.h"

#include <array>
#include <cstdint>

namespace tarnwick {
namespace {

// Standard alphabet; a character's index is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds the reverse table at compile time; -1 marks every byte outside the alphabet, '='
// included, so decoding handles padding separately.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  for (int index = 0; index < 64; ++index) values[static_cast<unsigned char>(kAlphabet[index])] = static_cast<std::int8_t>(index);
  return values;
}

constexpr auto kValues = make_values();

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string text;
  // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[index]) << 16) |
                                (static_cast<unsigned char>(bytes[index + 1]) << 8) |
                                static_cast<unsigned char>(bytes[index + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=": "M" encodes as
  // "TQ==".
  const std::size_t rest = bytes.size() - index;
  if (rest > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[index]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[index + 1]) << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

Result<std::string> decode_base64(std::string_view text) {
  // Empty text passes every check and decodes to empty bytes.
  if (text.size() % 4 != 0) return make_error("base64 text length is not a multiple of 4");
  std::string bytes(text.size() / 4 * 3, '\0');
  std::size_t out = 0;
  for (std::size_t index = 0; index < text.size(); index += 4) {
    const bool last = index + 4 == text.size();
    int padding = 0;
    std::uint32_t group = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const char character = text[index + offset];
      // '=' counts as padding only in the last group and only in its third or fourth place;
      // shifting in zeros keeps the group's bits where whole groups have them.
      if (character == '=' && last && offset >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const int value = kValues[static_cast<unsigned char>(character)];
      // A data character after a '=' (as in "AB=C") is refused along with foreign characters.
      if (value < 0 || padding > 0) return make_error("base64 text holds a character outside the alphabet");
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Bits left below the last output byte must be zero, so "QQ==" decodes to "A" but "QR==" is
    // refused instead of also giving "A".
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
      return make_error("base64 text has non-zero padding bits");
    }
    bytes[out++] = static_cast<char>((group >> 16) & 0xff);
    if (padding < 2) bytes[out++] = static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) bytes[out++] = static_cast<char>(group & 0xff);
  }
  // Drops the one or two bytes that padding reserved but never filled.
  bytes.resize(out);
  return bytes;
}

}  // namespace tarnwick
