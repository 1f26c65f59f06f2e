// Beast/Asio implementation of HttpServer (see server.h). Each connection is a Session on its own
// strand: wait for the first byte (idle timeout), read the whole request under one deadline (read
// timeout), hand it to the worker pool, write the answer on the strand, repeat while kept alive.
#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "config/log.h"
#include "http/responses.h"

namespace tarnwick::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Headers above 16 KiB fail with header_limit and are answered 431; the body limit comes from the
// config instead.
constexpr std::size_t kHeaderLimit = 16 * 1024;
// Size of each raw read: the first bytes of a request, and each chunk discarded while draining.
constexpr std::size_t kFirstRead = 8 * 1024;
// Set as the stream expiry for writing one answer; when it passes, the stream closes the socket
// and the write fails.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// How long close_gracefully keeps reading after the last answer before the expiry closes the
// connection.
constexpr auto kLingerTime = std::chrono::seconds(2);
// The longest run() waits for in_flight to reach zero before it stops the I/O threads.
constexpr auto kStopGrace = std::chrono::seconds(30);
// Sockets accepted while this many sessions live are closed at once, without an answer.
constexpr int kMaxConnections = 4096;
// Written raw, ahead of the body read, to a client that sent Expect: 100-continue.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

// Shared through shared_ptr by the server, every session and every queued handler, so it lives as
// long as any of them holds it.
struct HttpServer::State {
  State(const Config& config, RequestHandler handler, ResponseDecorator decorator)
      : config(config), handler(std::move(handler)), decorator(std::move(decorator)), workers(config.threads) {}

  const Config& config;
  RequestHandler handler;
  ResponseDecorator decorator;
  // Held by pointer so the destructor can destroy the context early; ioc refers to it and is
  // unusable after io.reset().
  std::unique_ptr<net::io_context> io = std::make_unique<net::io_context>();
  net::io_context& ioc = *io;
  // Optional so the destructor can destroy the acceptor before the context it was built on.
  std::optional<tcp::acceptor> acceptor{std::in_place, ioc};
  std::optional<ssl::context> tls;
  // Handlers run on these config.threads workers, never on the I/O threads.
  net::thread_pool workers;
  // Set by stop(). From then on, new requests get 503, and every answer goes out with Connection:
  // close.
  std::atomic<bool> stopping{false};
  // Raised in accept_next before a session is made, and lowered in ~Session.
  std::atomic<int> connections{0};
  // Raised in dispatch and answer_and_close, and lowered once in each write completion, so every
  // raise has exactly one matching drop.
  std::atomic<int> in_flight{0};  // requests read and not yet answered
  // Stays 0 until start() succeeds.
  unsigned short port = 0;
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  // Guarded by stop_mutex. Setting it wakes run(), which then performs the shutdown.
  bool stop_requested = false;
};

namespace {

using State = std::shared_ptr<HttpServer::State>;

// Any stream type other than the plain tcp_stream is treated as the TLS stream.
template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

// All beast::http errors share one category, and bad_method only supplies it. Comparing category
// addresses separates parser errors from socket errors such as resets or cancels.
bool is_http_error(const beast::error_code& error) {
  return &error.category() == &beast::http::make_error_code(beast::http::error::bad_method).category();
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // The stream's executor is the strand the socket was accepted on, so the timer's handler and the
  // read handlers never run at the same time.
  Session(State state, Stream stream, std::string peer)
      : state_(std::move(state)), stream_(std::move(stream)), timer_(stream_.get_executor()), peer_(std::move(peer)) {}
  // Balances the ++connections that accept_next performs before constructing the session.
  ~Session() { --state_->connections; }

  // Bounds the TLS handshake by read_timeout through the stream expiry; a failed or late handshake
  // closes the connection without an answer.
  void start() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kIsTls<Stream>) {
        self->lowest().expires_after(self->state_->config.read_timeout);
        self->stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code error) {
          if (error) return self->close_now();
          self->next_request();
        });
      } else {
        self->next_request();
      }
    });
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  // An idle connection may wait for idle_timeout; once a byte arrives the request must be whole
  // within read_timeout.
  void next_request() {
    // Bytes of a pipelined request may already be buffered; they are parsed at once instead of
    // waiting for more.
    if (buffer_.size() > 0) return read_header();
    // The idle wait uses the stream expiry, which simply closes the socket: an idle connection is
    // owed no answer.
    lowest().expires_after(state_->config.idle_timeout);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t size) {
                              if (error) return self->close_now();
                              self->buffer_.commit(size);
                              self->read_header();
                            });
  }

  void read_header() {
    lowest().expires_never();
    // A fresh parser for each request, because a Beast parser handles only one message.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(state_->config.max_body_bytes);
    // Cleared so a timeout from the previous request on this connection does not turn into a 408
    // now.
    timed_out_ = false;
    // Our own timer rather than the stream's expiry: that one closes the socket, and a slow client
    // is owed a 408 answer.
    timer_.expires_after(state_->config.read_timeout);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code error) {
      // An error here means the timer was cancelled because the read finished first.
      if (error) return;
      self->timed_out_ = true;
      beast::error_code ignored;
      // The cancel makes the pending read fail; on_read_error then sees timed_out_ and answers 408
      // instead of closing.
      self->lowest().socket().cancel(ignored);
    });
    beast::http::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
  }

  void on_header(beast::error_code error) {
    if (error) return on_read_error(error);
    const auto& header = parser_->get();
    // HTTP/1.0 (and anything else Beast accepts) is not what the clients speak; see the README.
    if (header.version() != 11) {
      // The read is over, so the timeout must not fire during the answer.
      timer_.cancel();
      return answer_and_close(beast::http::status::bad_request, "MALFORMED_REQUEST",
                              "The request is not valid HTTP/1.1.");
    }
    // Sent only while the body is still to come; a message already complete with its header gets
    // no 100 Continue.
    if (beast::iequals(header[beast::http::field::expect], "100-continue") && !parser_->is_done()) {
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                         // A failed 100 Continue write goes through on_read_error like a failed
                         // read, so a timeout can still make it a 408.
                         if (error) return self->on_read_error(error);
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    beast::http::async_read(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              // Cancelled before anything else, so the timeout cannot fire while
                              // the request is being handled.
                              self->timer_.cancel();
                              if (error) return self->on_read_error(error);
                              // release moves the message out of the parser; read_header replaces
                              // the parser before the next request.
                              self->dispatch(self->parser_->release());
                            });
  }

  void on_read_error(beast::error_code error) {
    timer_.cancel();
    namespace http = beast::http;
    // Checked first, because a timed-out read reports whatever error the cancel produced.
    if (timed_out_) {
      return answer_and_close(http::status::request_timeout, "REQUEST_TIMEOUT", "The request did not arrive in time.");
    }
    if (error == http::error::body_limit) {
      return answer_and_close(http::status::payload_too_large, "PAYLOAD_TOO_LARGE",
                              "The request body is larger than {limit} bytes.",
                              {{"limit", std::to_string(state_->config.max_body_bytes)}});
    }
    if (error == http::error::header_limit) {
      return answer_and_close(http::status::request_header_fields_too_large, "HEADERS_TOO_LARGE",
                              "The request headers are too large.");
    }
    // A client that closed the connection before or during a request gets no answer, and neither
    // do socket errors; any other Beast parse error gets 400.
    if (error == http::error::end_of_stream || error == http::error::partial_message || !is_http_error(error)) {
      return close_now();
    }
    answer_and_close(http::status::bad_request, "MALFORMED_REQUEST", "The request is not valid HTTP/1.1.");
  }

  // An answer the server makes itself; the connection closes after it because the rest of the
  // request cannot be trusted.
  void answer_and_close(beast::http::status status, const std::string& code, const std::string& message,
                        const nlohmann::json& params = nlohmann::json::object()) {
    Response response = error_response(status, code, message, params);
    // The decorator sees the headers parsed so far, so a 413 or 408 still carries CORS headers
    // when the Origin header was read.
    state_->decorator(parser_ ? parser_->get() : Request{}, response);
    // Counted like a dispatched request so that the decrement in write's completion balances it.
    ++state_->in_flight;
    write(std::move(response), true);
  }

  void dispatch(Request request) {
    // Kept on the session for the answer, because the request itself moves to the worker.
    keep_alive_ = request.keep_alive();
    ++state_->in_flight;
    // Requests read after stop() are counted and answered 503 with close, and never reach the
    // handler.
    if (state_->stopping) {
      Response response = unavailable_response(5);
      state_->decorator(request, response);
      return write(std::move(response), true);
    }
    RequestContext context{peer_};
    if (state_->config.trust_forwarded_for) {
      // The proxy appends the address it saw; earlier entries come from the client and prove nothing.
      std::string_view forwarded = request["X-Forwarded-For"];
      if (!forwarded.empty()) {
        auto comma = forwarded.rfind(',');
        auto last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
        while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
        while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
        // An entry of only spaces leaves the socket's peer address in place.
        if (!last.empty()) context.client_address = std::string(last);
      }
    }
    // The captured self keeps the session alive while the request waits in the worker queue.
    net::post(state_->workers,
              [self = this->shared_from_this(), request = std::move(request), context = std::move(context)]() mutable {
                Response response;
                const auto started = std::chrono::steady_clock::now();
                try {
                  response = self->state_->handler(request, context);
                } catch (const std::exception& error) {
                  log_error(std::string("request handler threw: ") + error.what());
                  response = error_response(beast::http::status::internal_server_error, "INTERNAL_ERROR",
                                            "The service met an internal error.");
                }
                // Time spent answering, without queueing or transfer: what a client cannot measure itself.
                const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
                // "app;dur=" plus a two-decimal number fits easily in 48 bytes; for example,
                // 12.3456 ms becomes "app;dur=12.35".
                char timing[48];
                std::snprintf(timing, sizeof timing, "app;dur=%.2f", spent.count());
                response.set("Server-Timing", timing);
                // Decorated after the handler, so CORS headers are added whatever the handler
                // returned, the 500 included.
                self->state_->decorator(request, response);
                // Back on the session's strand: the stream, response_ and keep_alive_ are touched
                // only there.
                net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
                  self->write(std::move(response), !self->keep_alive_);
                });
              });
  }

  void write(Response response, bool close) {
    response.set(beast::http::field::server, "tarnwick-sync");
    // Closes when asked to, when the request wanted to close, or once stopping has been set,
    // checked at write time.
    response.keep_alive(!close && !state_->stopping);
    // Sets Content-Length from the body.
    response.prepare_payload();
    // No Content-Length header goes out on a 204 answer.
    if (response.result() == beast::http::status::no_content) response.erase(beast::http::field::content_length);
    // Stored in the session because async_write needs the message to stay alive until it
    // completes.
    response_.emplace(std::move(response));
    lowest().expires_after(kWriteTimeout);
    beast::http::async_write(stream_, *response_,
                             [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                               // Dropped on success and on failure alike, so run()'s wait for
                               // in_flight can end.
                               --self->state_->in_flight;
                               if (error) return self->close_now();
                               // Read from the message actually sent, which already reflects
                               // stopping at write time.
                               bool keep = self->response_->keep_alive();
                               self->response_.reset();
                               if (!keep) return self->close_gracefully();
                               self->next_request();
                             });
  }

  // Unread request bytes at close would make the kernel reset the connection and the client might
  // lose our answer: stop sending, then read and drop what still comes for a moment.
  void close_gracefully() {
    // One deadline covers both the TLS close exchange and the drain; when it passes, the stream
    // closes the socket and the pending operation fails.
    lowest().expires_after(kLingerTime);
    if constexpr (kIsTls<Stream>) {
      // The shutdown's result is ignored, because the connection closes either way.
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close_now(); });
    } else {
      beast::error_code ignored;
      // Half-close: the client reads end of stream after our answer while we keep reading what it
      // still sends.
      lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    // Received bytes are thrown away, and reading continues until an error.
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              // Ends when the client closes, on any error, or when the linger
                              // expiry closes the socket.
                              if (error) return self->close_now();
                              self->drain();
                            });
  }

  void close_now() {
    beast::error_code ignored;
    timer_.cancel();
    // Errors are ignored because an expiry may already have closed the socket.
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  State state_;
  Stream stream_;
  net::steady_timer timer_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<beast::http::request_parser<beast::http::string_body>> parser_;
  std::optional<Response> response_;
  bool timed_out_ = false;
  bool keep_alive_ = true;
};

// Each accepted socket gets its own strand. The loop re-arms itself after every outcome except a
// closed acceptor.
void accept_next(const State& state) {
  state->acceptor->async_accept(net::make_strand(state->ioc), [state](beast::error_code error, tcp::socket socket) {
    // stop() closes the acceptor; the aborted accept then ends the loop here, whatever its error.
    if (!state->acceptor->is_open()) return;
    if (error) {
      log_warning("accept failed: " + error.message());
      // Out of descriptors: give open connections a moment to end before trying again.
      auto timer = std::make_shared<net::steady_timer>(state->ioc, std::chrono::milliseconds(100));
      timer->async_wait([state, timer](beast::error_code) { accept_next(state); });
      return;
    }
    // At the limit, the socket is dropped without an answer, and accepting goes on so the backlog
    // keeps emptying.
    if (state->connections.load() >= kMaxConnections) {
      beast::error_code ignored;
      socket.close(ignored);
      return accept_next(state);
    }
    beast::error_code endpoint_error;
    auto endpoint = socket.remote_endpoint(endpoint_error);
    // A peer that is already gone is recorded as "unknown" rather than refused.
    std::string peer = endpoint_error ? "unknown" : endpoint.address().to_string();
    ++state->connections;
    if (state->tls) {
      using TlsStream = beast::ssl_stream<beast::tcp_stream>;
      std::make_shared<Session<TlsStream>>(state, TlsStream(std::move(socket), *state->tls), std::move(peer))->start();
    } else {
      std::make_shared<Session<beast::tcp_stream>>(state, beast::tcp_stream(std::move(socket)), std::move(peer))
          ->start();
    }
    accept_next(state);
  });
}

}  // namespace

HttpServer::HttpServer(const Config& config, RequestHandler handler, ResponseDecorator decorator)
    : state_(std::make_shared<State>(config, std::move(handler), std::move(decorator))) {}

HttpServer::~HttpServer() {
  // Stops the I/O loops; joining the workers then waits for every running and queued handler
  // before the state is torn down.
  state_->ioc.stop();
  state_->workers.join();
  // Queued handlers own the sessions and the sessions own the state: destroying the I/O context
  // (after the acceptor, which must not outlive it) breaks that cycle.
  state_->acceptor.reset();
  state_->io.reset();
}

// Must succeed before run(); on failure nothing listens, and the error names the setting involved.
Status HttpServer::start() {
  const Config& config = state_->config;
  if (config.tls()) {
    state_->tls.emplace(ssl::context::tls_server);
    auto& context = *state_->tls;
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off.
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code error;
    context.use_certificate_chain_file(config.tls_certificate.string(), error);
    if (error) return make_error("tls_certificate " + config.tls_certificate.string() + ": " + error.message());
    context.use_private_key_file(config.tls_private_key.string(), ssl::context::pem, error);
    if (error) return make_error("tls_private_key " + config.tls_private_key.string() + ": " + error.message());
  }
  beast::error_code error;
  auto address =
      net::ip::make_address(config.listen_address == "localhost" ? "127.0.0.1" : config.listen_address, error);
  if (error) return make_error("listen_address " + config.listen_address + ": " + error.message());
  tcp::endpoint endpoint(address, config.port);
  auto& acceptor = *state_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // Each step runs only if every earlier one succeeded, so error holds the first failure.
  if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    return make_error("cannot listen on " + config.listen_address + ":" + std::to_string(config.port) + ": " +
                      error.message());
  }
  // Read back from the socket so that a configured port 0 reports the port the system picked.
  state_->port = acceptor.local_endpoint().port();
  accept_next(state_);
  return ok_status();
}

unsigned short HttpServer::port() const { return state_->port; }

void HttpServer::run() {
  // hardware_concurrency may return 0, so at least one I/O thread runs.
  const unsigned io_threads = std::max(1u, std::thread::hardware_concurrency());
  // Keeps ioc.run() from returning while it has no work, until guard.reset().
  auto guard = net::make_work_guard(state_->ioc);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < io_threads; ++i) threads.emplace_back([this] { state_->ioc.run(); });
  {
    std::unique_lock lock(state_->stop_mutex);
    // Blocks the caller until stop(); the I/O threads serve connections in the meantime.
    state_->stop_signal.wait(lock, [this] { return state_->stop_requested; });
  }
  // Every request already read is answered (its store call has returned) before the I/O stops.
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  // Polls every 10 ms for at most kStopGrace; answers still pending after that are dropped when
  // the I/O stops.
  while (state_->in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  guard.reset();
  state_->ioc.stop();
  for (auto& thread : threads) thread.join();
  // Waits for handlers still running, whose answers can no longer be written.
  state_->workers.join();
}

// The acceptor is closed by a task posted to the I/O context, not in the calling thread; run()
// then carries out the rest of the shutdown once woken.
void HttpServer::stop() {
  state_->stopping = true;
  net::post(state_->ioc, [state = state_] {
    beast::error_code ignored;
    state->acceptor->close(ignored);
  });
  std::lock_guard lock(state_->stop_mutex);
  state_->stop_requested = true;
  state_->stop_signal.notify_all();
}

}  // namespace tarnwick::server
