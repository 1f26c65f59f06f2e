// Benchmark support: an HTTP/1.1 keep-alive connection driven by C++20 coroutines on one Asio
// io_context, so that one client thread can play many devices without taking the server's cores.
#pragma once

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <vector>

namespace tarnwick::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Answer = http::response<http::string_body>;

class Connection {
 public:
  Connection(net::io_context& io, unsigned short port) : stream_(io), port_(port) {}

  // Sends one request (connecting first when needed) and reads the answer. Throws on a network
  // error; an HTTP error status is an answer like any other.
  net::awaitable<Answer> request(http::verb method, std::string target, std::string body, const std::string& token);

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  unsigned short port_;
  bool connected_ = false;
};

// Latencies in milliseconds and their percentiles.
class Latencies {
 public:
  void add(double ms) { values_.push_back(ms); }
  void merge(const Latencies& other) { values_.insert(values_.end(), other.values_.begin(), other.values_.end()); }
  std::size_t count() const { return values_.size(); }
  // The p-th percentile (0..100) by nearest rank; 0 when empty.
  double percentile(double p) {
    if (values_.empty()) return 0;
    std::sort(values_.begin(), values_.end());
    auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values_.size()));
    return values_[std::min(rank, values_.size() - 1)];
  }

 private:
  std::vector<double> values_;
};

// The median of `values` (which it sorts); 0 when empty.
double median(std::vector<double> values);

// The milliseconds of a "Server-Timing: app;dur=X" header, or 0.
double server_time_ms(const Answer& answer);

}  // namespace tarnwick::bench
