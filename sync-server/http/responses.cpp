// Answer builders (see responses.h).
#include "http/responses.h"

namespace tarnwick::server {

Response json_response(http::status status, std::string body) {
  // 11 is HTTP/1.1 in Beast's version numbering (major times ten plus minor).
  Response response{status, 11};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  // no-store keeps caches from holding these answers, some of which carry bearer tokens.
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

Response error_response(http::status status, const std::string& code, const std::string& message,
                        const nlohmann::json& params) {
  nlohmann::json body = {
      {"error", {{"code", code}, {"message", message}, {"params", params}}},
      {"alerts", nlohmann::json::array(
                     {{{"type", "error"}, {"messageCode", code}, {"message", message}, {"messageParams", params}}})},
  };
  // Messages and parameters may echo what a client sent; a cut text must not fail the answer.
  return json_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response unavailable_response(int retry_after_seconds) {
  auto response = error_response(http::status::service_unavailable, "SERVICE_UNAVAILABLE",
                                 "The service is busy or unavailable. Please try again shortly.");
  // Retry-After is in whole seconds; dispatch passes 5 for requests that arrive while the server
  // stops.
  response.set(http::field::retry_after, std::to_string(retry_after_seconds));
  return response;
}

}  // namespace tarnwick::server
