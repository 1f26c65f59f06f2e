// Test support: a small HTTP/1.1 client (libcurl) that keeps its connection like a device does,
// and a raw socket exchange for requests no well-behaved client would send.
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::server::testing {

struct HttpAnswer {
  long status = 0;                             // 0 when the request failed below HTTP
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  // error.code of an error body, or "".
  std::string error_code() const;
};

class HttpClient {
 public:
  // Speaks HTTPS, trusting only the certificate in `ca_file`, when that is given.
  explicit HttpClient(unsigned short port, std::string ca_file = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void set_port(unsigned short port) { port_ = port; }
  void set_token(std::string token) { token_ = std::move(token); }

  // One request; the bearer token is sent when set. `headers` are extra "Name: value" lines.
  HttpAnswer request(const std::string& method, const std::string& path, const std::string& body = {},
                     const std::map<std::string, std::string>& headers = {});
  HttpAnswer get(const std::string& path) { return request("GET", path); }
  HttpAnswer post(const std::string& path, const nlohmann::json& body) { return request("POST", path, body.dump()); }

 private:
  void* curl_;
  unsigned short port_;
  std::string ca_file_;
  std::string token_;
};

// Sends `bytes` over a fresh connection, keeps it open for at most `wait`, and returns what the
// server wrote back before closing (or until `wait` passed).
std::string raw_exchange(unsigned short port, const std::string& bytes, std::chrono::milliseconds wait);

}  // namespace tarnwick::server::testing
