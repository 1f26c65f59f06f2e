// The loopback test server: POSIX sockets, poll() on each socket together with a stop pipe
// so that no thread can block past the destructor, whatever a client does.
#include "host/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::test_support {
namespace {

// Cap on the request head: handle_connection stops reading once 64 KiB (65536 bytes) have arrived
// without a blank line and drops the connection unanswered, so a client sending endless headers
// cannot grow memory without bound.
constexpr std::size_t kMaxRequestHeadBytes = 64 * 1024;

// Reads errno, so it has to be called straight after the failing call; start() builds its Error
// before close() so that close cannot change errno first.
Error socket_error(std::string_view what) {
  return make_error(std::string(what) + ": " + std::strerror(errno));
}

// Any status not listed, such as 204 or 403, is still sent, with the generic phrase "Status".
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Waits until `fd` is ready for `events` or the stop pipe fires; false on stop or error.
bool wait_for(int fd, short events, int stop_fd) {
  // No timeout: only readiness of `fd`, a hang-up or error on it, or the stop pipe ends the wait.
  pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop pipe is checked first, so a stop wins even when `fd` is ready at the same moment.
    if (fds[1].revents != 0) return false;
    // POLLHUP and POLLERR also count as ready here, so the caller's recv or send runs and reports
    // the end itself.
    return fds[0].revents != 0;
  }
}

bool send_all(int fd, std::string_view data, int stop_fd) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, stop_fd)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;  // the client went away, e.g. after refusing an oversized body
    }
    // send may take only part: after 3000 of 5000 bytes, the loop waits again and sends the last
    // 2000.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// Port 0 lets the system pick a free port, which getsockname then reads back into `address`.
Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start() {
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) return socket_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listen_fd, 64) != 0 ||
      getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Error error = socket_error("listen on 127.0.0.1");
    close(listen_fd);
    return error;
  }
  // Nothing is ever written to this pipe; the destructor closing the write end makes the read end
  // report end-of-file to every poller at once.
  int stop_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) {
    Error error = socket_error("pipe");
    close(listen_fd);
    return error;
  }
  return std::unique_ptr<LoopbackHttpServer>(
      new LoopbackHttpServer(listen_fd, stop_pipe[0], stop_pipe[1], ntohs(address.sin_port)));
}

LoopbackHttpServer::LoopbackHttpServer(int listen_fd, int stop_read_fd, int stop_write_fd,
                                       std::uint16_t port)
    : listen_fd_(listen_fd), stop_read_fd_(stop_read_fd), stop_write_fd_(stop_write_fd), port_(port) {
  // Started in the body, so every member the thread touches is already initialised.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

// Closing the write end first wakes every wait_for. The accept thread is joined before the
// connection list is walked, because accept_loop appends to it. The listening socket and the
// pipe's read end are closed only after every thread that polls them has ended.
LoopbackHttpServer::~LoopbackHttpServer() {
  close(stop_write_fd_);
  accept_thread_.join();
  // The accept thread is gone, so the list no longer grows.
  for (std::thread& thread : connection_threads_) thread.join();
  close(listen_fd_);
  close(stop_read_fd_);
}

// Replaces any earlier response for the same path.
void LoopbackHttpServer::serve(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::request_heads() const {
  std::lock_guard lock(mutex_);
  return request_heads_;
}

CannedResponse LoopbackHttpServer::response_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto found = responses_.find(path); found != responses_.end()) return found->second;
  return CannedResponse{.status = 404, .content_type = "text/plain", .body = "no such path"};
}

void LoopbackHttpServer::accept_loop() {
  while (wait_for(listen_fd_, POLLIN, stop_read_fd_)) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Each connection thread is joined only by the destructor, so threads of finished connections
    // stay in the list until then.
    connection_threads_.emplace_back([this, fd] { handle_connection(fd); });
  }
}

void LoopbackHttpServer::handle_connection(int fd) {
  std::string head;
  char buffer[4096];
  // Keeps reading until the blank line ending the head arrives or the cap is reached; a request
  // body is not awaited.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHeadBytes) {
    if (!wait_for(fd, POLLIN, stop_read_fd_)) break;
    const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
    if (received <= 0) break;
    head.append(buffer, static_cast<std::size_t>(received));
  }
  const std::size_t head_end = head.find("\r\n\r\n");
  // No complete head (client closed, stop fired, or the cap was reached): the connection is closed
  // without an answer and nothing is recorded.
  if (head_end == std::string::npos) {
    close(fd);
    return;
  }
  // Drops the blank line and any body bytes already read, so request_heads holds only the request
  // line and header lines.
  head.resize(head_end);
  // Request line: METHOD SP PATH SP VERSION.
  const std::size_t path_start = head.find(' ');
  const std::size_t path_end = head.find(' ', path_start + 1);
  // For "GET /v102 HTTP/1.1" the spaces sit at 3 and 9, giving "/v102"; a line with fewer than two
  // spaces yields "", which gets the 404 unless "" was served.
  const std::string path = path_start == std::string::npos || path_end == std::string::npos
                               ? std::string()
                               : head.substr(path_start + 1, path_end - path_start - 1);
  {
    // This lock's scope closes before response_for, which takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    request_heads_.push_back(head);
  }

  const CannedResponse response = response_for(path);
  if (response.never_answer) {
    // Hold the connection; return early only if the client hangs up.
    while (wait_for(fd, POLLIN, stop_read_fd_) && recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    close(fd);
    return;
  }
  std::string message = "HTTP/1.1 " + std::to_string(response.status) + " " +
                        reason_phrase(response.status) + "\r\n";
  message += "Content-Type: " + response.content_type + "\r\n";
  // Without Content-Length the client can only find the end of the body when the connection
  // closes, which "Connection: close" announces.
  if (response.send_content_length) {
    message += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : response.headers) message += name + ": " + value + "\r\n";
  message += "Connection: close\r\n\r\n";
  message += response.body;
  // When sending fails (stop fired or client gone), the drain is skipped and the socket is closed
  // at once.
  if (send_all(fd, message, stop_read_fd_)) {
    // Close only after the client has: closing with unread input would reset the connection
    // and could discard the answer before the client has read it.
    shutdown(fd, SHUT_WR);
    while (wait_for(fd, POLLIN, stop_read_fd_) && recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
  }
  close(fd);
}

}  // namespace tarnwick::test_support
