// Which links the host hands to the system's default handler: web, mail and telephone links.
#pragma once

#include <string_view>

namespace tarnwick {

// True when `link` begins with "mailto:", "tel:", "http://" or "https://" (exact case), followed
// by a word character (letter, digit or underscore, Unicode letters and digits included) and at
// least one further character that is not a line break. Anything else is refused.
bool is_openable_link(std::string_view link);

}  // namespace tarnwick
