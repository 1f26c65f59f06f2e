// Requests the server must refuse with a clear answer and without changing anything: malformed
// bodies, wrong types, unknown tables, missing tokens, oversized and slow requests, broken HTTP,
// foreign origins; and the CORS answers the program's origin needs.
#include <gtest/gtest.h>

#include "tests/server_fixture.h"

namespace tarnwick::server::testing {
namespace {

using ErrorsTest = ServerTest;
using namespace std::chrono_literals;

// The record's id matches the change's id and it has one small field; callers vary only the change
// id, table and record id.
nlohmann::json put_change(const std::string& change_id, const std::string& table, const std::string& id) {
  return {
      {"change_id", change_id}, {"op", "put"}, {"table", table}, {"id", id}, {"record", {{"id", id}, {"name", "n"}}}};
}

// The user's revision as a full pull reports it.
long long revision_of(HttpClient& client) {
  // since=0 asks for everything, so the answer carries the account's current revision. An answer
  // with no revision member gives -1.
  auto pulled = client.get("/sync/pull?since=0");
  EXPECT_EQ(pulled.status, 200) << pulled.body;
  return pulled.json().value("revision", -1LL);
}

TEST_P(ErrorsTest, BadRequestsGetClearErrorsAndChangeNothing) {
  // The body limit is lowered to 65536 bytes so that the push with a 70000-character record id
  // goes over it.
  auto& server = start_server({{"max_body_bytes", "65536"}});
  HttpClient client(server.port());
  ASSERT_FALSE(sign_in(client, "grace@example.com").empty());
  HttpClient anonymous(server.port());
  HttpClient forged(server.port());
  // A 64-character token that no sign-in produced; it must be refused just like a missing token.
  forged.set_token(std::string(64, 'a'));

  // Each case names the client to send with, so token cases can use no token or an unknown one,
  // and the rest use the signed-in client.
  struct Case {
    const char* name;
    HttpClient* client;
    std::string method;
    std::string path;
    std::string body;
    long status;
    std::string error;
  };
  const std::string big_push =
      nlohmann::json{{"device_id", "d"}, {"changes", {put_change("c", "notes", std::string(70000, 'x'))}}}.dump();
  // Every case expects both a status and an error code. The 5000-deep array expects INVALID_JSON,
  // so excess depth is reported as a JSON error, not a crash or a type error.
  const Case cases[] = {
      {"push, not JSON", &client, "POST", "/sync/push", "{\"device_id\":", 400, "INVALID_JSON"},
      {"push, not an object", &client, "POST", "/sync/push", "[1,2]", 400, "INVALID_REQUEST"},
      {"push, changes not a list", &client, "POST", "/sync/push", R"({"device_id":"d","changes":{}})", 400,
       "INVALID_REQUEST"},
      {"push, device id a number", &client, "POST", "/sync/push", R"({"device_id":7,"changes":[]})", 400,
       "INVALID_DEVICE_ID"},
      {"push, too deep", &client, "POST", "/sync/push", std::string(5000, '[') + std::string(5000, ']'), 400,
       "INVALID_JSON"},
      {"push, too large", &client, "POST", "/sync/push", big_push, 413, "PAYLOAD_TOO_LARGE"},
      {"push, no token", &anonymous, "POST", "/sync/push", R"({"device_id":"d","changes":[]})", 401, "UNAUTHORIZED"},
      {"push, unknown token", &forged, "POST", "/sync/push", R"({"device_id":"d","changes":[]})", 401, "UNAUTHORIZED"},
      {"pull, no token", &anonymous, "GET", "/sync/pull?since=0", "", 401, "UNAUTHORIZED"},
      {"pull, cursor not a number", &client, "GET", "/sync/pull?since=abc", "", 400, "INVALID_CURSOR"},
      {"pull, negative cursor", &client, "GET", "/sync/pull?since=-1", "", 400, "INVALID_CURSOR"},
      {"me, unknown token", &forged, "GET", "/auth/me", "", 401, "UNAUTHORIZED"},
      {"logout, no token", &anonymous, "POST", "/auth/logout", "", 401, "UNAUTHORIZED"},
      {"code, not JSON", &anonymous, "POST", "/auth/code", "email=a@b.cd", 400, "INVALID_JSON"},
      {"code, email a number", &anonymous, "POST", "/auth/code", R"({"email":42})", 400, "INVALID_REQUEST"},
      {"code, no dot after @", &anonymous, "POST", "/auth/code", R"({"email":"a@localhost"})", 400, "INVALID_EMAIL"},
      {"code, body too large", &anonymous, "POST", "/auth/code", "{\"email\":\"" + std::string(20000, 'a') + "@b.cd\"}",
       413, "PAYLOAD_TOO_LARGE"},
      {"token, no grant", &anonymous, "POST", "/auth/token", R"({"email":"a@b.cd"})", 400, "INVALID_REQUEST"},
      {"token, otp a number", &anonymous, "POST", "/auth/token", R"({"grant_type":"otp","email":"a@b.cd","otp":1})",
       400, "INVALID_REQUEST"},
      {"unknown path", &client, "GET", "/sync/everything", "", 404, "NOT_FOUND"},
      {"wrong method", &client, "GET", "/sync/push", "", 405, "METHOD_NOT_ALLOWED"},
  };
  // SCOPED_TRACE attaches the case name to any failure in this loop body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.client->request(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.error_code(), c.error) << answer.body;
  }
  // The revision stays 0 only if no case stored anything, which covers every refused push at once.
  EXPECT_EQ(revision_of(client), 0) << "a refused request changed the account";
  // The refused code requests must not have sent any mail.
  EXPECT_EQ(server.mail_count("a@b.cd"), 0);

  // An unknown table refuses that change alone; the valid one next to it is stored.
  auto mixed = client.post(
      "/sync/push",
      {{"device_id", "d"}, {"changes", {put_change("c1", "passwords", "p1"), put_change("c2", "notes", "n1")}}});
  // A batch holding a refused change still answers 200; refusals are reported per change in
  // results.
  ASSERT_EQ(mixed.status, 200) << mixed.body;
  auto results = mixed.json()["results"];
  // Results come back in the order the changes were sent.
  EXPECT_EQ(results[0]["status"], "rejected");
  EXPECT_EQ(results[0]["error"]["code"], "UNKNOWN_TABLE");
  EXPECT_EQ(results[1]["status"], "applied");
  auto pulled = client.get("/sync/pull?since=0").json();
  // Exactly one record came back, so the refused change stored nothing.
  ASSERT_EQ(pulled["records"].size(), 1u);
  EXPECT_EQ(pulled["records"][0]["table"], "notes");
}

TEST_P(ErrorsTest, BrokenSlowAndOversizedHttpIsAnswered) {
  // With the same limit, the declared length of 99999999 is refused from the header alone, before
  // any body arrives.
  auto& server = start_server({{"max_body_bytes", "65536"}});
  struct Case {
    const char* name;
    std::string bytes;
    std::string status_line;
  };
  // Each case writes raw bytes and checks only the start of the status line, which is HTTP/1.1
  // even for an HTTP/1.0 request.
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP/1.0", "GET /health HTTP/1.0\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"declared body too large", "POST /sync/push HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n{",
       "HTTP/1.1 413"},
      {"header too large", "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
       "HTTP/1.1 431"},
      // Stops sending halfway: the read timeout (2 s in the tests) answers 408.
      {"slow client", "POST /auth/code HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n{\"email\"", "HTTP/1.1 408"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 6 s wait leaves room for the server's read timeout to fire in the slow case before the
    // exchange gives up.
    std::string answer = raw_exchange(server.port(), c.bytes, 6s);
    EXPECT_EQ(answer.substr(0, c.status_line.size()), c.status_line) << answer;
  }
  // An idle connection that never sends anything is closed without an answer.
  EXPECT_EQ(raw_exchange(server.port(), "", 300ms), "");
  // And the server still serves.
  HttpClient client(server.port());
  // A health check after all the broken connections shows that none of them stopped the server.
  EXPECT_EQ(client.get("/health").status, 200);
}

TEST_P(ErrorsTest, CorsAnswersOnlyTheAllowedOrigins) {
  auto& server = start_server();
  HttpClient client(server.port());
  // A preflight like the one a browser sends before a token-carrying POST from the program's own
  // origin.
  const std::map<std::string, std::string> preflight = {
      {"Origin", "tarnwick://app"},
      {"Access-Control-Request-Method", "POST"},
      {"Access-Control-Request-Headers", "authorization,content-type"}};
  auto allowed = client.request("OPTIONS", "/sync/push", "", preflight);
  EXPECT_EQ(allowed.status, 204);
  // The exact origin is echoed back, not a wildcard.
  EXPECT_EQ(allowed.header("access-control-allow-origin"), "tarnwick://app");
  EXPECT_NE(allowed.header("access-control-allow-methods").find("POST"), std::string::npos);
  // The allowed header is checked in its canonical capitalization, though the request listed it in
  // lower case.
  EXPECT_NE(allowed.header("access-control-allow-headers").find("Authorization"), std::string::npos);

  auto foreign_preflight = client.request(
      "OPTIONS", "/sync/push", "", {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  // A foreign preflight gets 403 and no allow-origin header at all, so a browser would not send
  // the real request.
  EXPECT_EQ(foreign_preflight.status, 403);
  EXPECT_EQ(foreign_preflight.header("access-control-allow-origin"), "");

  // Real requests: the allowed origin can read the answer, errors included; a foreign one
  // triggers nothing (no mail is sent).
  auto ours = client.request("POST", "/auth/code", R"({"email":"heidi@example.com"})", {{"Origin", "tarnwick://app"}});
  EXPECT_EQ(ours.status, 200);
  EXPECT_EQ(ours.header("access-control-allow-origin"), "tarnwick://app");
  // Error answers carry the allow-origin header too; without it the program could not read the
  // error body.
  auto error = client.request("GET", "/auth/me", "", {{"Origin", "tarnwick://app"}});
  EXPECT_EQ(error.status, 401);
  EXPECT_EQ(error.header("access-control-allow-origin"), "tarnwick://app");
  auto theirs =
      client.request("POST", "/auth/code", R"({"email":"ivan@example.com"})", {{"Origin", "https://evil.example"}});
  // A real request from a foreign origin is refused with 403 by the server itself, not only left
  // unreadable by the browser.
  EXPECT_EQ(theirs.status, 403);
  EXPECT_EQ(theirs.error_code(), "ORIGIN_NOT_ALLOWED");
  EXPECT_EQ(theirs.header("access-control-allow-origin"), "");
  // No mail shows the foreign request's work was never done.
  EXPECT_EQ(server.mail_count("ivan@example.com"), 0);
}

// The suite runs once for each parameter listed in TARNWICK_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, ErrorsTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
