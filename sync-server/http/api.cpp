// Routing, CORS and the checks shared by all routes (see api.h).
#include "http/api.h"

#include <boost/beast/core/string.hpp>

#include "config/log.h"
#include "http/responses.h"

namespace tarnwick::server {

namespace http = boost::beast::http;

namespace {

constexpr std::size_t kMaxSignInBody = 16 * 1024;
constexpr std::string_view kAllowedMethods = "GET, POST, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type";

std::string_view path_of(std::string_view target) {
  auto query = target.find('?');
  return query == std::string_view::npos ? target : target.substr(0, query);
}

Response method_not_allowed(std::string_view allowed) {
  auto response =
      error_response(http::status::method_not_allowed, "METHOD_NOT_ALLOWED", "This method is not allowed here.");
  response.set(http::field::allow, allowed);
  return response;
}

}  // namespace

Api::Api(const Config& config, store::Store& store, SignIn& sign_in)
    : config_(config), store_(store), sign_in_(sign_in) {}

bool Api::origin_allowed(std::string_view origin) const {
  for (const auto& allowed : config_.allowed_origins) {
    if (origin == allowed) return true;
  }
  return false;
}

void Api::decorate(const Request& request, Response& response) const {
  std::string_view origin = request[http::field::origin];
  if (origin.empty() || !origin_allowed(origin)) return;
  response.set(http::field::access_control_allow_origin, origin);
  response.set(http::field::access_control_expose_headers, "Retry-After");
  response.set(http::field::vary, "Origin");
}

Response Api::preflight(const Request& request) const {
  Response response{http::status::no_content, 11};
  response.set(http::field::allow, kAllowedMethods);
  if (!request[http::field::origin].empty()) {
    response.set(http::field::access_control_allow_methods, kAllowedMethods);
    response.set(http::field::access_control_allow_headers, kAllowedHeaders);
    response.set(http::field::access_control_max_age, "600");
  }
  return response;
}

Response Api::handle(Request& request, const RequestContext& context) {
  // A browser page of another origin must not trigger anything here (mails, sign-outs), even
  // though it could never read the answer.
  std::string_view origin = request[http::field::origin];
  if (!origin.empty() && !origin_allowed(origin)) {
    return error_response(http::status::forbidden, "ORIGIN_NOT_ALLOWED", "Requests from this origin are not allowed.");
  }
  if (request.method() == http::verb::options) return preflight(request);

  using Handler = Response (Api::*)(const Request&, const RequestContext&);
  struct Route {
    std::string_view path;
    http::verb method;
    Handler handler;
  };
  static constexpr Route kRoutes[] = {
      {"/health", http::verb::get, &Api::health},           {"/auth/code", http::verb::post, &Api::request_code},
      {"/auth/token", http::verb::post, &Api::issue_token}, {"/auth/me", http::verb::get, &Api::who_am_i},
      {"/auth/logout", http::verb::post, &Api::sign_out},   {"/sync/push", http::verb::post, &Api::push},
      {"/sync/pull", http::verb::get, &Api::pull},
  };
  const std::string_view path = path_of(request.target());
  for (const auto& route : kRoutes) {
    if (route.path != path) continue;
    if (route.method != request.method())
      return method_not_allowed(route.method == http::verb::get ? "GET, OPTIONS" : "POST, OPTIONS");
    return (this->*route.handler)(request, context);
  }
  return error_response(http::status::not_found, "NOT_FOUND", "There is nothing at this address.");
}

Response Api::health(const Request&, const RequestContext&) {
  auto health = store_.health();
  if (!health) return api_detail::store_error_response(health.error());
  return json_response(http::status::ok, R"({"status":"ok"})");
}

std::optional<store::UserId> Api::authenticate(const Request& request, Response& failure) {
  auto token = api_detail::bearer_token(request);
  if (!token) {
    failure = api_detail::unauthorized_response();
    return std::nullopt;
  }
  auto user = sign_in_.authenticate(*token);
  if (!user.ok()) {
    failure = api_detail::sign_in_failure_response(user.failure());
    return std::nullopt;
  }
  return user.value();
}

namespace api_detail {

std::optional<nlohmann::json> parse_object_body(const Request& request, Response& failure) {
  if (request.body().size() > kMaxSignInBody) {
    failure =
        error_response(http::status::payload_too_large, "PAYLOAD_TOO_LARGE",
                       "The request body is larger than {limit} bytes.", {{"limit", std::to_string(kMaxSignInBody)}});
    return std::nullopt;
  }
  auto body = nlohmann::json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    failure = error_response(http::status::bad_request, "INVALID_JSON", "The request body is not valid JSON.");
    return std::nullopt;
  }
  if (!body.is_object()) {
    failure = error_response(http::status::bad_request, "INVALID_REQUEST", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

Response sign_in_failure_response(const SignInFailure& failure) {
  using Kind = SignInFailure::Kind;
  http::status status = http::status::internal_server_error;
  switch (failure.kind) {
    case Kind::kInvalidRequest:
      status = http::status::bad_request;
      break;
    case Kind::kUnauthorized:
      status = http::status::unauthorized;
      break;
    case Kind::kForbidden:
      status = http::status::forbidden;
      break;
    case Kind::kRateLimited:
      status = http::status::too_many_requests;
      break;
    case Kind::kUnavailable:
      status = http::status::service_unavailable;
      break;
    case Kind::kInternal:
      status = http::status::internal_server_error;
      break;
  }
  auto response = error_response(status, failure.type, failure.message, failure.params);
  if (failure.retry_after.count() > 0)
    response.set(http::field::retry_after, std::to_string(failure.retry_after.count()));
  if (failure.type == "UNAUTHORIZED" || failure.type == "TOKEN_EXPIRED")
    response.set(http::field::www_authenticate, "Bearer");
  return response;
}

Response store_error_response(const store::StoreError& error) {
  log_error("store: " + error.message);
  switch (error.code) {
    case store::StoreErrorCode::kUnavailable:
      return unavailable_response(1);
    case store::StoreErrorCode::kInvalidArgument:
      return error_response(http::status::bad_request, "INVALID_REQUEST", "The request could not be stored as given.");
    default:
      return error_response(http::status::internal_server_error, "INTERNAL_ERROR",
                            "The service met an internal error.");
  }
}

std::optional<std::string_view> bearer_token(const Request& request) {
  std::string_view header = request[http::field::authorization];
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size() || !boost::beast::iequals(header.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::string_view token = header.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return token;
}

Response unauthorized_response() {
  return sign_in_failure_response(SignInFailure{SignInFailure::Kind::kUnauthorized,
                                                "UNAUTHORIZED",
                                                "You are not signed in. Please sign in again.",
                                                nlohmann::json::object(),
                                                {}});
}

std::string_view query_parameter(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace api_detail

}  // namespace tarnwick::server
