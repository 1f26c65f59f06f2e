// The request and response types of the HTTP layer and the handler the server calls for each
// request. Handlers run on a request worker (never an I/O thread) and may block on the store.
#pragma once

#include <boost/beast/http.hpp>
#include <functional>
#include <string>

namespace tarnwick::server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// What the server knows about a request besides its text.
struct RequestContext {
  std::string client_address;  // the peer's IP address (or X-Forwarded-For's when trusted)
};

// Answers one complete request. Must not throw; the server answers 500 if it does.
using RequestHandler = std::function<Response(Request& request, const RequestContext& context)>;

// Adds headers that every answer to `request` needs (CORS), also answers the server makes itself
// (413, 408, 400 for unparseable requests). `request` may hold only part of the headers.
using ResponseDecorator = std::function<void(const Request& request, Response& response)>;

}  // namespace tarnwick::server
