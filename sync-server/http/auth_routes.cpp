// The sign-in routes: ask for a code, exchange it (or the demo grant) for a token, who am I, sign
// out. Answers carry what the client's sign-in steps show: the next step's fields and alerts.
#include <chrono>

#include "http/api.h"
#include "http/responses.h"

namespace tarnwick::server {

namespace http = boost::beast::http;
using api_detail::parse_object_body;
using api_detail::sign_in_failure_response;

namespace {

// A string member of `body`; nullopt (and a 400 in `failure`) when it is missing or not text.
std::optional<std::string> text_member(const nlohmann::json& body, const char* name, Response& failure) {
  // A member that is present but is null, a number, an object or an array is refused exactly like
  // a missing one, and the field name goes into params so the client can fill the {field}
  // placeholder.
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) {
    failure = error_response(http::status::bad_request, "INVALID_REQUEST", "\"{field}\" must be a string.",
                             {{"field", name}});
    return std::nullopt;
  }
  return it->get<std::string>();
}

// expires_in reports the lifetime the caller passes, not a time read from the session; for
// example, std::chrono::hours(1) gives "expires_in": 3600.
Response session_response(const Session& session, std::chrono::seconds lifetime) {
  nlohmann::json body = {
      {"access_token", session.token}, {"token_type", "Bearer"},      {"expires_in", lifetime.count()},
      {"user_id", session.user.id},    {"email", session.user.email},
  };
  return json_response(http::status::ok, body.dump());
}

}  // namespace

// A body that is not an object, or has no usable email, is answered before sign_in_ is called, so
// such requests never reach the code sender.
Response Api::request_code(const Request& request, const RequestContext& context) {
  Response failure;
  auto body = parse_object_body(request, failure);
  if (!body) return failure;
  auto email = text_member(*body, "email", failure);
  if (!email) return failure;
  auto sent = sign_in_.request_code(*email, context.client_address);
  if (!sent.ok()) return sign_in_failure_response(sent.failure());
  // The address echoed back, in the answer and in the alert, is the one SignIn returns, not the
  // text the client typed.
  const std::string& address = sent.value().email;
  // The answer describes the client's next step: one otp input field, plus an info alert whose
  // {email} placeholder is filled from messageParams.
  nlohmann::json answer = {
      {"type", "otp"},
      {"email", address},
      {"expires_in", sent.value().lifetime.count()},
      {"alerts", nlohmann::json::array({{{"type", "info"},
                                         {"messageCode", "OTP_SENT"},
                                         {"message", "A one-time code has been sent to {email}."},
                                         {"messageParams", {{"email", address}}}}})},
      {"fields", {{"otp", {{"type", "otp"}, {"label", "One-time code"}, {"placeholder", "Enter the code"}}}}},
  };
  return json_response(http::status::ok, answer.dump());
}

// grant_type and email are required for every grant and are checked in that order, before the
// grant is chosen; a request missing both is answered about grant_type only.
Response Api::issue_token(const Request& request, const RequestContext& context) {
  Response failure;
  auto body = parse_object_body(request, failure);
  if (!body) return failure;
  auto grant = text_member(*body, "grant_type", failure);
  if (!grant) return failure;
  auto email = text_member(*body, "email", failure);
  if (!email) return failure;
  if (*grant == "otp") {
    // The code is read only for the otp grant, so a demo request may omit it.
    auto code = text_member(*body, "otp", failure);
    if (!code) return failure;
    auto session = sign_in_.verify_code(*email, *code, context.client_address);
    if (!session.ok()) return sign_in_failure_response(session.failure());
    return session_response(session.value(), config_.token_lifetime);
  }
  if (*grant == "demo") {
    auto session = sign_in_.demo_grant(*email, context.client_address);
    if (!session.ok()) return sign_in_failure_response(session.failure());
    return session_response(session.value(), config_.token_lifetime);
  }
  // Any other grant text, the empty string included, ends here with 400 UNSUPPORTED_GRANT, and the
  // text is echoed in params.
  return error_response(http::status::bad_request, "UNSUPPORTED_GRANT", "The grant type \"{grant}\" is not supported.",
                        {{"grant", *grant}});
}

// Needs no body. The token is only extracted here; SignIn::current_user judges it, and its
// failures are mapped like those of the other sign-in steps.
Response Api::who_am_i(const Request& request, const RequestContext&) {
  auto token = api_detail::bearer_token(request);
  if (!token) return api_detail::unauthorized_response();
  auto user = sign_in_.current_user(*token);
  if (!user.ok()) return sign_in_failure_response(user.failure());
  return json_response(http::status::ok,
                       nlohmann::json{{"user_id", user.value().id}, {"email", user.value().email}}.dump());
}

// The body is optional. An empty body revokes only this token, while a non-empty one must be a
// JSON object whose everywhere member, if present, is a boolean.
Response Api::sign_out(const Request& request, const RequestContext&) {
  bool everywhere = false;
  if (!request.body().empty()) {
    Response failure;
    auto body = parse_object_body(request, failure);
    if (!body) return failure;
    if (auto it = body->find("everywhere"); it != body->end()) {
      if (!it->is_boolean()) {
        return error_response(http::status::bad_request, "INVALID_REQUEST", "\"{field}\" must be true or false.",
                              {{"field", "everywhere"}});
      }
      everywhere = it->get<bool>();
    }
  }
  // The body is validated before the token is looked at, so a malformed body answers 400 even when
  // no token was sent.
  auto token = api_detail::bearer_token(request);
  if (!token) return api_detail::unauthorized_response();
  auto revoked = sign_in_.sign_out(*token, everywhere);
  if (!revoked.ok()) return sign_in_failure_response(revoked.failure());
  return json_response(http::status::ok, nlohmann::json{{"revoked", revoked.value()}}.dump());
}

}  // namespace tarnwick::server
