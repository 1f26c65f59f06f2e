// Coroutine HTTP client and statistics of the load generator (see load_client.h).
#include "load_client.h"

#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

namespace tarnwick::bench {

// Connects on the first request and again after a server has asked to close; requests on one
// Connection must be awaited one after another, since they share a stream and a read buffer.
net::awaitable<Answer> Connection::request(http::verb method, std::string target, std::string body,
                                           const std::string& token) {
  if (!connected_) {
    co_await stream_.async_connect(net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port_), net::use_awaitable);
    // Turning off Nagle's algorithm keeps small requests from waiting for more data to batch with.
    stream_.socket().set_option(net::ip::tcp::no_delay(true));
    connected_ = true;
  }
  // 11 is HTTP/1.1 in Beast's version numbering.
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1");
  if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
  if (!body.empty()) request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  request.keep_alive(true);
  request.prepare_payload();
  // The 60-second limit covers both the write and the read; when it runs out the awaited operation
  // throws.
  stream_.expires_after(std::chrono::seconds(60));
  co_await http::async_write(stream_, request, net::use_awaitable);
  http::response_parser<http::string_body> parser;
  // 256 << 20 sets the largest answer body to 256 MiB; a larger body makes the read fail.
  parser.body_limit(256u << 20);
  co_await http::async_read(stream_, buffer_, parser, net::use_awaitable);
  Answer answer = parser.release();
  // After an answer without keep-alive, the next request connects again.
  if (!answer.keep_alive()) connected_ = false;
  co_return answer;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // With an odd count the middle value, with an even one the mean of the two middle values: {3, 1,
  // 2} gives 2 and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double server_time_ms(const Answer& answer) {
  auto it = answer.find("Server-Timing");
  if (it == answer.end()) return 0;
  std::string value(it->value());
  auto at = value.find("dur=");
  // Parses the number after the first "dur=": "app;dur=12.5" gives 12.5; a missing header or a
  // missing "dur=" gives 0.
  return at == std::string::npos ? 0 : std::atof(value.c_str() + at + 4);
}

}  // namespace tarnwick::bench
