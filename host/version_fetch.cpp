// The published-version fetch: libcurl's easy interface for the one GET (opened on first use, see
// version_fetch_curl.h), nlohmann/json for the body. CURLcode values and JSON exceptions become a
// Result here and go no further. Blocking and safe on any thread.
#include "host/version_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <nlohmann/json.hpp>

#include "host/version_fetch_curl.h"

namespace tarnwick {
namespace {

constexpr char kVersionNotFound[] = "Version not found";
// Enough for an http-to-https hop and a moved site, too few for a loop to cost much.
constexpr long kMaxRedirects = 5;

struct BodySink {
  std::string body;
  std::size_t limit;
  bool over_limit = false;
};

// libcurl write callback. Returning less than it was given aborts the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  if (length > sink->limit - sink->body.size()) {
    sink->over_limit = true;
    return 0;
  }
  try {
    sink->body.append(data, length);
  } catch (const std::bad_alloc&) {
    return 0;  // an exception must not unwind through libcurl's C frames
  }
  return length;
}

Error body_too_large(std::size_t limit) {
  return make_error("response body exceeds " + std::to_string(limit) + " bytes");
}

// libcurl's name for the code, with its detailed message (host, port, cause) when it left one.
Error transfer_error(const CurlLibrary& curl, CURLcode code, const char* detail) {
  std::string message = curl.easy_strerror(code);
  std::string_view extra(detail);
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == ' ')) extra.remove_suffix(1);
  if (!extra.empty()) message += " (" + std::string(extra) + ")";
  return make_error(std::move(message));
}

struct EasyHandleDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

}  // namespace

Result<std::string> parse_published_version(std::string_view body) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return make_error(error.what());
  } catch (const std::bad_alloc&) {
    return make_error("out of memory while parsing the response body");
  }
  if (!document.is_object()) return make_error(kVersionNotFound);
  const auto member = document.find("version");
  if (member == document.end() || !member->is_string()) return make_error(kVersionNotFound);
  return member->get<std::string>();
}

Result<std::string> fetch_published_version(const std::string& url, const FetchLimits& limits) {
  const Result<const CurlLibrary*> library = curl_library();
  if (!library) return make_error(library.error());
  const CurlLibrary& curl = *library.value();
  const std::unique_ptr<CURL, EasyHandleDeleter> handle(curl.easy_init(), EasyHandleDeleter{&curl});
  if (!handle) return make_error("could not set up the HTTP client");

  BodySink sink{.body = {}, .limit = limits.max_body_bytes};
  char detail[CURL_ERROR_SIZE] = {};
  // A redirect may stay on https or upgrade to it, never fall back to plain http.
  const bool secure = url.starts_with("https:");

  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl.easy_setopt(handle.get(), option, value);
  };
  set(CURLOPT_ERRORBUFFER, detail);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_NOSIGNAL, 1L);  // signals would reach whichever thread the process picks
  set(CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  set(CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
  // Refuses a declared Content-Length over the limit before any byte of the body; 0 would mean
  // "no limit" to libcurl, so the write callback alone enforces a zero limit.
  if (limits.max_body_bytes > 0) {
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  }
  set(CURLOPT_WRITEFUNCTION, &append_body);
  set(CURLOPT_WRITEDATA, &sink);
  if (code != CURLE_OK) {
    return make_error(std::string("could not set up the HTTP client: ") + curl.easy_strerror(code));
  }

  code = curl.easy_perform(handle.get());
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && sink.over_limit)) {
    return body_too_large(limits.max_body_bytes);
  }
  if (code != CURLE_OK) return transfer_error(curl, code, detail);
  // The status is deliberately not examined: an error page answers through its body.
  return parse_published_version(sink.body);
}

}  // namespace tarnwick
