// Fetches the newest published version from the maker's website: one GET, the whole body
// read whatever the HTTP status, parsed as JSON, member "version" taken when it is text.
// Blocking; the command layer runs it on a worker thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/result.h"

namespace tarnwick {

// Bounds that keep a dead or hostile endpoint from holding a thread or memory forever.
// A timeout of 0 means none; a body limit of 0 admits only an empty body.
struct FetchLimits {
  long connect_timeout_ms = 10'000;
  long total_timeout_ms = 30'000;
  std::size_t max_body_bytes = 256 * 1024;
};

// The "version" member of a JSON body. Fails with "Version not found" when the body is JSON
// without a text member "version" (including arrays and numbers), or with the parser's
// description when the body is not JSON.
Result<std::string> parse_published_version(std::string_view body);

// GETs `url` (http or https only; other schemes are refused) and parses the body as above.
// Sends no headers of its own and follows up to 5 redirects, to http or https from an http
// URL and only to https from an https one. Transfer failures (refused, timed out, too many
// redirects) fail with the HTTP client's description of the error; a body over the limit
// fails with "response body exceeds N bytes".
Result<std::string> fetch_published_version(const std::string& url, const FetchLimits& limits = {});

}  // namespace tarnwick
