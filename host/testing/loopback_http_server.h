// A small HTTP/1.1 server on 127.0.0.1 for host tests: serves canned responses by exact path
// on an ephemeral port, one thread per connection, every connection closed after one answer.
// Test-only. Thread rule: serve() before the client asks for the path; the destructor stops
// the server and joins every thread, releasing connections that were told never to answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/result.h"

namespace tarnwick::test_support {

// What the server sends for one path.
struct CannedResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body{};
  // Extra header lines, e.g. {"Location", "/elsewhere"}.
  std::vector<std::pair<std::string, std::string>> headers{};
  // False: no Content-Length; the body ends when the server closes the connection.
  bool send_content_length = true;
  // True: read the request, then send nothing and hold the connection until the server stops.
  bool never_answer = false;
};

class LoopbackHttpServer {
 public:
  // Listens on 127.0.0.1 at a port chosen by the system; fails with the socket error's text.
  static Result<std::unique_ptr<LoopbackHttpServer>> start();

  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers requests for `path` (exact match, query included) with `response`. Paths with no
  // canned response get 404 with a plain-text body.
  void serve(const std::string& path, CannedResponse response);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  // The head (request line and header lines, CRLF-separated) of every request received so far.
  std::vector<std::string> request_heads() const;

 private:
  LoopbackHttpServer(int listen_fd, int stop_read_fd, int stop_write_fd, std::uint16_t port);
  void accept_loop();
  void handle_connection(int fd);
  CannedResponse response_for(const std::string& path) const;

  const int listen_fd_;
  // Closing the write end wakes every poll() that watches the read end: the stop signal.
  const int stop_read_fd_;
  int stop_write_fd_;
  const std::uint16_t port_;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, CannedResponse> responses_;
  std::vector<std::string> request_heads_;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace tarnwick::test_support
