// The routes of the sync service and the rules every request passes first: CORS (preflight, and
// refusal of origins not allowed), the bearer token of the protected routes, JSON bodies. The
// user of a request comes from its token only. Handlers run on request workers and may block.
//   GET  /health            the store answers
//   POST /auth/code         ask for a one-time code               (auth_routes.cpp)
//   POST /auth/token        exchange a code, or the demo grant, for a bearer token
//   GET  /auth/me           the signed-in account
//   POST /auth/logout       revoke the token (or all of the account's tokens)
//   POST /sync/push         push changes                          (sync_routes.cpp)
//   GET  /sync/pull         pull changes after a revision
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/sign_in.h"
#include "config/config.h"
#include "http/message.h"
#include "store/store.h"

namespace tarnwick::server {

class Api {
 public:
  // All references must outlive the Api.
  Api(const Config& config, store::Store& store, SignIn& sign_in);

  // Answers one request (see the route list above). Never throws.
  Response handle(Request& request, const RequestContext& context);

  // Adds the CORS headers for an allowed Origin to any answer (the server's own answers too).
  void decorate(const Request& request, Response& response) const;

 private:
  bool origin_allowed(std::string_view origin) const;
  Response preflight(const Request& request) const;

  // Routes; each answers one request (health here, auth_routes.cpp, sync_routes.cpp).
  Response health(const Request& request, const RequestContext& context);
  Response request_code(const Request& request, const RequestContext& context);
  Response issue_token(const Request& request, const RequestContext& context);
  Response who_am_i(const Request& request, const RequestContext& context);
  Response sign_out(const Request& request, const RequestContext& context);
  Response push(const Request& request, const RequestContext& context);
  Response pull(const Request& request, const RequestContext& context);

  // The account id of the request's bearer token; on failure `failure` holds the 401/503 answer.
  std::optional<store::UserId> authenticate(const Request& request, Response& failure);

  const Config& config_;
  store::Store& store_;
  SignIn& sign_in_;
};

// Helpers shared by the route files.
namespace api_detail {

// Parses a small JSON object body (sign-in routes); nullopt with `failure` set (400/413) otherwise.
std::optional<nlohmann::json> parse_object_body(const Request& request, Response& failure);

// The answer for a failed sign-in step: its status, Retry-After and WWW-Authenticate as needed.
Response sign_in_failure_response(const SignInFailure& failure);

// The answer for a store error: 503 with Retry-After for kUnavailable, 400 for kInvalidArgument,
// else 500. The details go to the log only.
Response store_error_response(const store::StoreError& error);

// The token of an "Authorization: Bearer <token>" header, or nullopt when there is none.
std::optional<std::string_view> bearer_token(const Request& request);

// The answer when a protected route has no usable token.
Response unauthorized_response();

// The value of query parameter `name` in `target` (no percent-decoding: our parameters are
// digits), or an empty view.
std::string_view query_parameter(std::string_view target, std::string_view name);

}  // namespace api_detail

}  // namespace tarnwick::server
