// The HTTP(S) server: accepts connections on the configured address, reads each request within
// the read timeout and the body limit, hands it to a pool of request workers, and writes the
// answer. I/O runs on a few threads of its own; handlers (which block on the store) never run there.
#pragma once

#include <atomic>
#include <memory>

#include "config/config.h"
#include "config/result.h"
#include "http/message.h"

namespace tarnwick::server {

class HttpServer {
 public:
  HttpServer(const Config& config, RequestHandler handler, ResponseDecorator decorator);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Loads the TLS certificate (when configured), binds and listens. Fails with a message naming
  // the address, certificate or key at fault.
  Status start();

  // The port listened on (useful with port 0). Valid after start().
  unsigned short port() const;

  // Serves until stop(); then returns once every request already being handled has been answered.
  void run();

  // Stops accepting and answers new requests on open connections with 503. Thread-safe and
  // async-signal-unsafe: call it from a thread, not a signal handler.
  void stop();

  // Shared by the server and its connections; defined in server.cpp.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tarnwick::server
