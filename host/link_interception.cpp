// The link-interception script, kept as one literal so the host has no loose files.
#include "host/link_interception.h"

namespace tarnwick {

// Returns the script as one literal. The script walks up from the clicked element to the nearest
// XHTML anchor. Only when that anchor's target is "_blank" and its href starts with one of the
// four prefixes is the click's navigation cancelled and the link posted as an open_link command to
// the tarnwick message handler. Every other click keeps the view's own navigation. The listener is
// attached to the body at once if the document is already interactive or complete, and otherwise
// on DOMContentLoaded.
std::string_view link_interception_script() {
  return R"js((function () {
  'use strict';
  var externalPrefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  function handleClick(event) {
    var element = event.target;
    // Only the first anchor around the clicked element counts.
    while (element && !(element.localName === 'a' && element.namespaceURI === 'http://www.w3.org/1999/xhtml')) {
      element = element.parentElement;
    }
    if (!element) return;
    var link = element.href;
    if (typeof link !== 'string' || link === '' || element.target !== '_blank') return;
    var external = externalPrefixes.some(function (prefix) { return link.indexOf(prefix) === 0; });
    if (!external) return;
    event.preventDefault();
    var host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnwick;
    if (!host) return;
    host.postMessage({ command: 'open_link', args: { path: link } }).catch(function (error) {
      console.warn('---- open_link failed:', error && error.message ? error.message : error);
    });
  }

  function install() {
    if (document.body) document.body.addEventListener('click', handleClick);
  }

  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    document.addEventListener('DOMContentLoaded', install, true);
  }
})();
)js";
}

}  // namespace tarnwick
