// The published-version fetch against a real HTTP server on 127.0.0.1: the body rules, the
// transfer failures (refused, silent server, wrong scheme, redirect loop) and the body limit.
#include "host/version_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/testing/loopback_http_server.h"

namespace tarnwick {
namespace {

using test_support::CannedResponse;
using test_support::LoopbackHttpServer;

// The exact text parse_published_version gives when the JSON lacks a text "version" member.
constexpr char kNotFound[] = "Version not found";

// A parse failure: the parser's own text, whatever its wording, but never the not-found text.
void expect_parse_error(const Result<std::string>& result) {
  // The value is streamed only when the result unexpectedly succeeded, to show what it resolved
  // to.
  ASSERT_FALSE(result.ok()) << "resolved with \"" << result.value() << "\"";
  EXPECT_FALSE(result.error().empty());
  EXPECT_NE(result.error(), kNotFound);
}

// The member is taken exactly as written: a trailing space is kept, an empty text counts as found,
// and other members, whitespace and bytes before the object do not stop it.
TEST(ParsePublishedVersion, TakesTopLevelTextMemberExactly) {
  const struct {
    std::string body;
    std::string version;
  } cases[] = {
      {R"({"version":"1.0.2"})", "1.0.2"},
      {R"({"version":"1.0.2 "})", "1.0.2 "},
      {R"({"version":""})", ""},
      {"\xEF\xBB\xBF{ \"name\": \"app\",\n \"version\": \"2.0.0-beta\" }\n", "2.0.0-beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = parse_published_version(c.body);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.version);
  }
}

// Every body here is valid JSON, so the answer is "not found" rather than a parser message. The
// name is matched case-sensitively and only at the top level, and 100,000 levels of nested arrays
// still parse.
TEST(ParsePublishedVersion, JsonWithoutTextMemberIsNotFound) {
  const std::string deeply_nested = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& body : {
           std::string(R"({"version":102})"), std::string(R"({"version":null})"),
           std::string(R"({"version":["1.0.2"]})"), std::string(R"({"version":{"name":"1.0.2"}})"),
           std::string(R"({"Version":"1.0.2"})"), std::string(R"({"data":{"version":"1.0.2"}})"),
           std::string("{}"), std::string(R"(["1.0.2"])"), std::string("102"),
           std::string(R"("1.0.2")"), std::string("null"), deeply_nested}) {
    SCOPED_TRACE(body.substr(0, 40));
    const auto result = parse_published_version(body);
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_EQ(result.error(), kNotFound);
  }
}

// Empty input, a cut-off object, trailing text, an invalid byte inside a string and brackets that
// never close all fail in the parser, so the error is its own text.
TEST(ParsePublishedVersion, NonJsonGivesParserText) {
  for (const std::string& body : {
           std::string("<html><body>Bad Gateway</body></html>"), std::string(""),
           std::string(R"({"version":"1.0.2")"), std::string(R"({"version":"1.0.2"} trailing)"),
           std::string("{\"version\":\"1.0\xFF\"}"), std::string(100'000, '[')}) {
    SCOPED_TRACE(body.substr(0, 40));
    expect_parse_error(parse_published_version(body));
  }
}

class FetchPublishedVersion : public ::testing::Test {
 protected:
  // Runs once before any test of the suite, so no fetch below goes through a proxy.
  static void SetUpTestSuite() {
    // A proxy from the environment must not stand between the client and the loopback server.
    setenv("no_proxy", "*", 1);
  }

  // A fresh server per test, so canned responses and recorded request heads never carry over from
  // another test.
  void SetUp() override {
    auto started = LoopbackHttpServer::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(started).value();
  }

  std::unique_ptr<LoopbackHttpServer> server_;
};

// The status is never checked: a 404 with JSON lacking the member gives "not found", a 500 HTML
// page and a 204 empty body give parser errors, a body ended by the close still parses, and a 301
// is followed to /v102.
TEST_F(FetchPublishedVersion, ReadsBodyWhateverTheStatus) {
  enum class Expect { kValue, kError, kParseError };
  const struct {
    std::string path;
    CannedResponse response;
    Expect expect;
    std::string expected;
  } cases[] = {
      {"/v102", {.body = R"({"version":"1.0.2"})"}, Expect::kValue, "1.0.2"},
      {"/v103", {.body = R"({"version":"1.0.3"})"}, Expect::kValue, "1.0.3"},
      {"/trailing-space", {.body = R"({"version":"1.0.2 "})"}, Expect::kValue, "1.0.2 "},
      {"/number", {.body = R"({"version":102})"}, Expect::kError, kNotFound},
      {"/no-route",
       {.status = 404,
        .body = R"({"code":"rest_no_route","message":"No route was found","data":{"status":404}})"},
       Expect::kError,
       kNotFound},
      {"/html",
       {.status = 500,
        .content_type = "text/html",
        .body = "<!DOCTYPE html><html><body><h1>Error establishing a database connection</h1>"
                "</body></html>"},
       Expect::kParseError,
       ""},
      {"/array", {.body = R"(["1.0.2"])"}, Expect::kError, kNotFound},
      {"/empty", {.status = 204, .body = ""}, Expect::kParseError, ""},
      {"/until-close",
       {.body = R"({"version":"1.0.4"})", .send_content_length = false},
       Expect::kValue,
       "1.0.4"},
      {"/moved", {.status = 301, .headers = {{"Location", "/v102"}}}, Expect::kValue, "1.0.2"},
  };
  // Every path is served before the first fetch, keeping the server's rule that serve() comes
  // before the client asks.
  for (const auto& c : cases) server_->serve(c.path, c.response);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = fetch_published_version(server_->url(c.path));
    switch (c.expect) {
      case Expect::kValue:
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), c.expected);
        break;
      case Expect::kError:
        ASSERT_FALSE(result.ok()) << result.value();
        EXPECT_EQ(result.error(), c.expected);
        break;
      case Expect::kParseError:
        expect_parse_error(result);
        break;
    }
  }
}

// Exactly one request may arrive, and after the request line only Host and Accept lines may
// follow.
TEST_F(FetchPublishedVersion, SendsPlainGetWithoutHeadersOfItsOwn) {
  server_->serve("/v102", {.body = R"({"version":"1.0.2"})"});
  ASSERT_TRUE(fetch_published_version(server_->url("/v102")).ok());

  const auto heads = server_->request_heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string& head = heads.front();
  EXPECT_TRUE(head.starts_with("GET /v102 HTTP/1.1\r\n")) << head;
  // Only what the HTTP client itself always sends.
  std::size_t line_start = head.find("\r\n") + 2;
  while (line_start < head.size()) {
    const std::size_t line_end = std::min(head.find("\r\n", line_start), head.size());
    // The header name is the text up to the colon on this line.
    const std::string name = head.substr(line_start, head.find(':', line_start) - line_start);
    EXPECT_TRUE(name == "Host" || name == "Accept") << "unexpected header line: "
                                                    << head.substr(line_start, line_end - line_start);
    // Skips the CRLF; head was cut before its blank line, so after the last header line_end equals
    // head.size() and the loop stops.
    line_start = line_end + 2;
  }
}

// A port bound on 127.0.0.1 with no listener behind it: connections to it are refused, and no
// other process can take the port while this object lives.
class RefusingPort {
 public:
  // Bound to an ephemeral port but never listening; if any step fails port_ stays 0, which the
  // test asserts against before use.
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Each case expects libcurl's text for its code somewhere in the error, since transfer_error may
// append a detail in brackets after it.
TEST_F(FetchPublishedVersion, TransferFailuresGiveClientText) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  server_->serve("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
  // An http URL may only be redirected to http or https, so the redirect to file: is refused like
  // a file: URL given directly.
  server_->serve("/to-file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});

  const struct {
    std::string url;
    CURLcode code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/version", CURLE_COULDNT_CONNECT},
      {server_->url("/loop"), CURLE_TOO_MANY_REDIRECTS},
      {server_->url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL},
      {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp://127.0.0.1:" + std::to_string(server_->port()) + "/version", CURLE_UNSUPPORTED_PROTOCOL},
      {"not a url", CURLE_URL_MALFORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto result = fetch_published_version(c.url);
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_NE(result.error().find(curl_easy_strerror(c.code)), std::string::npos) << result.error();
  }
}

// The server reads the request and never answers, so only the 200 ms total timeout ends the fetch.
TEST_F(FetchPublishedVersion, SilentServerFailsAtTotalTimeout) {
  server_->serve("/silent", {.never_answer = true});
  const auto started = std::chrono::steady_clock::now();
  const auto result = fetch_published_version(server_->url("/silent"), {.total_timeout_ms = 200});
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(result.ok()) << result.value();
  EXPECT_NE(result.error().find(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)), std::string::npos)
      << result.error();
  // Far above the limit, far below the default 30 s: shows the caller's limit was the one applied.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// With a 1024-byte limit, exactly 1024 bytes (the JSON padded with spaces, still valid JSON) are
// accepted. 1025 bytes are refused both with a declared length and when streamed until close, and
// 8 MiB streamed shows the transfer is stopped rather than read to the end.
TEST_F(FetchPublishedVersion, BodyLimitIsExact) {
  constexpr std::size_t kLimit = 1024;
  const std::string json = R"({"version":"1.0.2"})";
  const std::string at_limit = json + std::string(kLimit - json.size(), ' ');
  server_->serve("/at-limit", {.body = at_limit});
  server_->serve("/declared-over", {.body = at_limit + " "});
  server_->serve("/streamed-over", {.body = at_limit + " ", .send_content_length = false});
  server_->serve("/streamed-huge",
                 {.body = json + std::string(8 * 1024 * 1024, ' '), .send_content_length = false});
  const FetchLimits limits{.max_body_bytes = kLimit};

  const auto accepted = fetch_published_version(server_->url("/at-limit"), limits);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(accepted.value(), "1.0.2");

  for (const char* path : {"/declared-over", "/streamed-over", "/streamed-huge"}) {
    SCOPED_TRACE(path);
    const auto result = fetch_published_version(server_->url(path), limits);
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_EQ(result.error(), "response body exceeds 1024 bytes");
  }
}

// With a zero limit no declared-size cap is set on the client, so only the write callback refuses;
// the body is streamed without Content-Length to exercise that path.
TEST_F(FetchPublishedVersion, ZeroBodyLimitAdmitsOnlyEmptyBody) {
  server_->serve("/v102", {.body = R"({"version":"1.0.2"})", .send_content_length = false});
  const auto result = fetch_published_version(server_->url("/v102"), {.max_body_bytes = 0});
  ASSERT_FALSE(result.ok()) << result.value();
  EXPECT_EQ(result.error(), "response body exceeds 0 bytes");
}

}  // namespace
}  // namespace tarnwick
