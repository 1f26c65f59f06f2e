// Building answers: JSON bodies, and the error body every failure shares:
//   {"error":{"code":CODE,"message":TEXT,"params":{...}},
//    "alerts":[{"type":"error","messageCode":CODE,"message":TEXT,"messageParams":{...}}]}
// `alerts` is what the client's sign-in steps show; `message` may hold {name} placeholders.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "http/message.h"

namespace tarnwick::server {

namespace http = boost::beast::http;

// A response with `body` as application/json; keep-alive and length are set by the server.
Response json_response(http::status status, std::string body);

// The shared error body with `code`, `message` and `params` (a JSON object).
Response error_response(http::status status, const std::string& code, const std::string& message,
                        const nlohmann::json& params = nlohmann::json::object());

// 503 with Retry-After for a busy or unreachable store, 500 otherwise.
Response unavailable_response(int retry_after_seconds);

}  // namespace tarnwick::server
