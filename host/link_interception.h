// The script added to every page of the web view: clicks on links that should open outside the
// program (target "_blank", a web, mail or telephone address) are sent to the host's
// open_link command instead of navigating the view.
#pragma once

#include <string_view>

namespace tarnwick {

// The script's source text; it posts to window.webkit.messageHandlers.<handler_name>.
std::string_view link_interception_script();

}  // namespace tarnwick
