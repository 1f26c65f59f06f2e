// libcurl and raw-socket clients for the black-box tests (see http_client.h).
#include "tests/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tarnwick::server::testing {

// json() parses without exceptions, so a body that is not JSON comes back as a discarded value
// that is not an object. Such a body, or one without an object under "error", yields "" instead of
// throwing. value() also gives "" when "code" is absent.
std::string HttpAnswer::error_code() const {
  auto parsed = json();
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object())
    return parsed["error"].value("code", "");
  return {};
}

// One easy handle is created here and reused by every request of this client. curl_easy_reset
// keeps the handle's open connections, so the connection can carry over between requests.
HttpClient::HttpClient(unsigned short port, std::string ca_file)
    : curl_(curl_easy_init()), port_(port), ca_file_(std::move(ca_file)) {}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpAnswer HttpClient::request(const std::string& method, const std::string& path, const std::string& body,
                               const std::map<std::string, std::string>& headers) {
  CURL* curl = static_cast<CURL*>(curl_);
  HttpAnswer answer;
  const std::string url =
      (ca_file_.empty() ? "http://" : "https://") + std::string("127.0.0.1:") + std::to_string(port_) + path;
  curl_slist* list = nullptr;
  bool has_content_type = false;
  // Header names are compared lower-cased, so a caller's "content-type" or "Content-Type" both
  // suppress the JSON default added below.
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    has_content_type = has_content_type || lower == "content-type";
  }
  if (!token_.empty()) list = curl_slist_append(list, ("Authorization: Bearer " + token_).c_str());
  if (!body.empty() && !has_content_type) list = curl_slist_append(list, "Content-Type: application/json");
  // An empty "Expect:" line stops libcurl from sending "Expect: 100-continue" with larger bodies,
  // which would add a wait for an interim answer.
  list = curl_slist_append(list, "Expect:");

  // Resetting drops every option of the previous request, so a GET never inherits an earlier POST
  // body, and all options are then set again.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without NOSIGNAL, libcurl may use signals for its timeouts, which does not mix with threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Every POST gets a body, so an empty POST sends a zero length; other methods get one only when
  // a body is given. The explicit size lets bodies with NUL bytes pass whole, and CUSTOMREQUEST
  // keeps the method name after POSTFIELDS.
  if (method == "POST" || !body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        // This runs once per header line, including the status line and the blank line that ends
        // the headers; those have no colon and are skipped. For example, "Retry-After: 30\r\n" is
        // stored as "retry-after" → "30". A repeated name keeps its last value.
        std::string line(data, size * count);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
          (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
        }
        // Returning the full byte count tells libcurl the data was consumed; any other count
        // aborts the transfer.
        return size * count;
      });
  // The status stays 0 when the transfer fails below HTTP (refused connection, TLS failure or the
  // 30-second timeout), and the body may be partial.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  // The header list is freed only after perform, because libcurl reads it during the transfer.
  curl_slist_free_all(list);
  return answer;
}

std::string raw_exchange(unsigned short port, const std::string& bytes, std::chrono::milliseconds wait) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // MSG_NOSIGNAL keeps a connection the server already closed from raising SIGPIPE. The result
    // is dropped because the test judges only what comes back.
    if (!bytes.empty()) (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The deadline is fixed once, so the whole read is bounded by `wait` however many chunks
    // arrive.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
      // The remaining time is recomputed each round. For example, with a wait of 500 ms and a
      // first chunk after 200 ms, the next poll waits about 300 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd poll_fd{fd, POLLIN, 0};
      // A poll timeout or error ends the read, and so does recv returning 0, which means the
      // server closed its side.
      if (poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  // The socket is closed whether or not the connect succeeded.
  close(fd);
  return received;
}

}  // namespace tarnwick::server::testing
