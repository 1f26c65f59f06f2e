// Checks of ids, field paths, tagged bytes and nesting depth.
#include "sync/validate.h"

#include "sync/protocol.h"
#include "sync/utf8.h"

namespace tarnwick::sync {
namespace {

bool is_base64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

bool is_valid_key_text(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  // get_ref is valid only on a string, which the check above ensures; it reads the text without
  // copying it.
  const auto& text = value.get_ref<const std::string&>();
  // The parser has checked the UTF-8 already; a cut text from elsewhere must not count as valid.
  return !text.empty() && is_valid_utf8(text) && code_point_count(text) <= kMaxIdLength &&
         !has_control_character(text);
}

std::variant<std::vector<std::string>, Rejection> parse_field_path(std::string_view dotted) {
  // The echoed path is cut to kMaxPathSegmentLength characters, so a long path cannot make the
  // message long. For invalid UTF-8 the cut gives "", so the quoted part is then empty.
  auto refuse = [&](std::string why) {
    return Rejection{"INVALID_FIELD_PATH",
                     "field path \"" + cut_at_character(dotted, kMaxPathSegmentLength) + "\": " + why};
  };
  if (dotted.empty()) return refuse("empty");
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = dotted.find('.', start);
    // With no dot left, the segment runs to the end. "a.b" yields "a" then "b", while "a." leaves
    // an empty last segment and is refused.
    std::string_view segment = dotted.substr(start, dot == std::string_view::npos ? dotted.npos : dot - start);
    if (segment.empty()) return refuse("empty segment");
    if (code_point_count(segment) > kMaxPathSegmentLength) return refuse("segment too long");
    if (has_control_character(segment)) return refuse("control character");
    segments.emplace_back(segment);
    // Checked after each push, so the path is refused as soon as the segment past the limit is
    // read, without splitting the rest.
    if (segments.size() > kMaxPathDepth) return refuse("deeper than " + std::to_string(kMaxPathDepth));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "id" is the record's key, and so is everything below it: "id.x" would turn the key into an object.
  if (segments[0] == "id") return refuse("the key cannot change");
  return segments;
}

bool is_base64(std::string_view text) {
  // Only whole four-character groups pass; an empty text passes too, and the loop below then runs
  // zero times.
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  // At most two trailing "=" are set aside as padding. A third "=" stays in the checked range and
  // fails the symbol test.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_symbol(text[i])) return false;
  }
  return true;
}

std::optional<Rejection> check_record_values(const nlohmann::json& record) {
  // Iterative walk: records are bounded in nesting, but a stack costs nothing here.
  std::vector<const nlohmann::json*> pending{&record};
  while (!pending.empty()) {
    const nlohmann::json* node = pending.back();
    pending.pop_back();
    if (node->is_object()) {
      auto bytes = node->find("$bytes");
      if (bytes != node->end()) {
        // {"$bytes":"AAAA","x":1} is refused even though its bytes are valid base64.
        if (node->size() != 1 || !bytes->is_string()) {
          return Rejection{"INVALID_BYTES", "an object with \"$bytes\" must hold only that member, as text"};
        }
        if (!is_base64(bytes->get_ref<const std::string&>())) {
          return Rejection{"INVALID_BYTES", "\"$bytes\" is not padded standard base64"};
        }
        continue;
      }
      // Objects without "$bytes" and arrays push every child; scalars need no check.
      for (const auto& child : *node) pending.push_back(&child);
    } else if (node->is_array()) {
      for (const auto& child : *node) pending.push_back(&child);
    }
  }
  return std::nullopt;
}

bool nesting_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // Inside a string, a backslash makes the next character literal, so an escaped quote does
      // not end the string and brackets in text never change depth.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // The limit is checked on opening, so "[[]]" with max_depth 1 fails at the second "[".
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace tarnwick::sync
