// The sync routes: push and pull as PROTOCOL-sync.md describes them. The user is the token's; the
// answer to a push is written only after the store has committed it.
#include <chrono>

#include "http/api.h"
#include "http/responses.h"
#include "sync/protocol.h"

namespace tarnwick::server {

namespace http = boost::beast::http;

namespace {

// Both routes authenticate first, then parse their input into either a request or a
// sync::Rejection, which is answered with 400 and its error JSON before the store is touched.
// Store failures go to store_error_response. Success answers with the protocol's JSON. A push is
// stamped with the server's own clock.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Response rejection_response(const sync::Rejection& rejection) {
  return json_response(http::status::bad_request, sync::error_json(rejection));
}

}  // namespace

Response Api::push(const Request& request, const RequestContext&) {
  Response failure;
  // When no user comes back, authenticate has already filled `failure`, so that response is
  // returned as it stands.
  auto user = authenticate(request, failure);
  if (!user) return failure;
  auto parsed = sync::parse_push_request(request.body());
  if (auto* rejection = std::get_if<sync::Rejection>(&parsed)) return rejection_response(*rejection);
  // The time passed to the store is wall-clock milliseconds since the epoch, taken at this moment,
  // not a value from the body.
  auto result = store_.push(*user, std::get<sync::PushRequest>(parsed), now_ms());
  if (!result) return api_detail::store_error_response(result.error());
  return json_response(http::status::ok, sync::push_response_json(result.value()));
}

Response Api::pull(const Request& request, const RequestContext&) {
  Response failure;
  auto user = authenticate(request, failure);
  if (!user) return failure;
  const std::string_view target = request.target();
  auto parsed = sync::parse_pull_query(api_detail::query_parameter(target, "since"),
                                       api_detail::query_parameter(target, "limit"));
  if (auto* rejection = std::get_if<sync::Rejection>(&parsed)) return rejection_response(*rejection);
  const auto& query = std::get<sync::PullQuery>(parsed);
  // The row limit comes from the query string, while the byte limit per page is always the fixed
  // kPullPageBytes.
  auto page = store_.pull(*user, query.since, store::PullLimits{query.limit, sync::kPullPageBytes});
  if (!page) return api_detail::store_error_response(page.error());
  // The status is derived from the page by pull_http_status rather than being a fixed 200.
  return json_response(static_cast<http::status>(sync::pull_http_status(page.value())),
                       sync::pull_response_json(page.value()));
}

}  // namespace tarnwick::server
