// Sign-in through the real server: code requests, the outbox, wrong and expired codes, rate limits,
// the demo grant, tokens and sign-out, and the keyed digest under which codes are stored.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "store/store.h"
#include "tests/server_fixture.h"

namespace tarnwick::server::testing {
namespace {

using SignInTest = ServerTest;

// Only the last digit changes, with 9 wrapping to 0, so the result has the same length but never
// equals the code: "12345678" becomes "12345679", and "12345679" becomes "12345670". The code must
// not be empty.
std::string wrong_code(const std::string& code) {
  std::string wrong = code;
  wrong.back() = wrong.back() == '9' ? '0' : static_cast<char>(wrong.back() + 1);
  return wrong;
}

// Reads the whole file as raw bytes, which lets the test search database files for text.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_P(SignInTest, CodeFromTheOutboxSignsInOnceAndSignOutRevokesTheToken) {
  auto& server = start_server();
  HttpClient client(server.port());

  // The mixed-case address checks that the server lower-cases it; every later step uses the
  // lower-case form.
  auto sent = client.post("/auth/code", {{"email", "Alice@Example.COM"}, {"language", "de"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  auto step = sent.json();
  EXPECT_EQ(step["type"], "otp");
  EXPECT_EQ(step["email"], "alice@example.com");
  ASSERT_EQ(step["alerts"].size(), 1u);
  EXPECT_EQ(step["alerts"][0]["type"], "info");
  EXPECT_EQ(step["alerts"][0]["messageCode"], "OTP_SENT");
  EXPECT_EQ(step["alerts"][0]["messageParams"]["email"], "alice@example.com");
  EXPECT_EQ(step["fields"]["otp"]["type"], "otp");

  const std::string code = server.latest_code("alice@example.com");
  ASSERT_EQ(code.size(), 8u);
  EXPECT_NE(server.log().find(code), std::string::npos) << "the development outbox logs the code";

  auto granted = client.post("/auth/token", {{"grant_type", "otp"}, {"email", "alice@example.com"}, {"otp", code}});
  ASSERT_EQ(granted.status, 200) << granted.body;
  const std::string token = granted.json()["access_token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(granted.json()["token_type"], "Bearer");
  EXPECT_EQ(granted.json()["email"], "alice@example.com");

  // A code works once.
  auto again = client.post("/auth/token", {{"grant_type", "otp"}, {"email", "alice@example.com"}, {"otp", code}});
  // Once used, the code is gone, so the server answers as if none had been requested rather than
  // calling the code invalid.
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.error_code(), "OTP_NOT_REQUESTED");

  client.set_token(token);
  auto me = client.get("/auth/me");
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.json()["email"], "alice@example.com");
  const auto user_id = me.json()["user_id"];

  // The byte search applies only to SQLite, whose database and write-ahead log are files in the
  // server's folder.
  if (GetParam() == Backend::kSqlite) {
    // Only digests are stored: neither the token nor the code may appear in the database files.
    for (const char* suffix : {"", "-wal"}) {
      std::string bytes = file_text(server.database().string() + suffix);
      EXPECT_EQ(bytes.find(token), std::string::npos) << "token stored in the clear" << suffix;
      EXPECT_EQ(bytes.find(code), std::string::npos) << "code stored in the clear" << suffix;
    }
  }

  auto out = client.post("/auth/logout", nlohmann::json::object());
  ASSERT_EQ(out.status, 200) << out.body;
  // "revoked" counts the tokens the logout ended, one here.
  EXPECT_EQ(out.json()["revoked"], 1);
  auto after = client.get("/auth/me");
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.error_code(), "UNAUTHORIZED");
  EXPECT_EQ(after.header("www-authenticate"), "Bearer");

  // Signing in again reaches the same account with a new token.
  HttpClient second(server.port());
  const std::string token2 = sign_in(second, "alice@example.com");
  EXPECT_NE(token2, token);
  EXPECT_EQ(second.get("/auth/me").json()["user_id"], user_id);
}

TEST_P(SignInTest, FiveWrongCodesEndTheCode) {
  auto& server = start_server();
  HttpClient client(server.port());
  const std::string email = "bob@example.com";
  ASSERT_EQ(client.post("/auth/code", {{"email", email}}).status, 200);
  const std::string code = server.latest_code(email);

  // The first four wrong codes count attemptsLeft down as strings, "4", "3", "2", "1"; the fifth
  // ends the code.
  for (int left = 4; left >= 1; --left) {
    auto wrong = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", wrong_code(code)}});
    ASSERT_EQ(wrong.status, 401) << wrong.body;
    EXPECT_EQ(wrong.error_code(), "OTP_INVALID");
    EXPECT_EQ(wrong.json()["error"]["params"]["attemptsLeft"], std::to_string(left));
    EXPECT_EQ(wrong.json()["alerts"][0]["type"], "error");
    EXPECT_EQ(wrong.json()["alerts"][0]["messageCode"], "OTP_INVALID");
  }
  auto fifth = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", wrong_code(code)}});
  EXPECT_EQ(fifth.error_code(), "OTP_TOO_MANY_ATTEMPTS");
  // After the attempts are used up, even the right code is refused with the same error.
  auto right_too_late = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", code}});
  EXPECT_EQ(right_too_late.status, 401);
  EXPECT_EQ(right_too_late.error_code(), "OTP_TOO_MANY_ATTEMPTS");

  // A new code replaces the old one, which no longer works.
  ASSERT_EQ(client.post("/auth/code", {{"email", email}}).status, 200);
  const std::string fresh = server.latest_code(email);
  ASSERT_NE(fresh, code);
  if (fresh != code) {
    auto old = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", code}});
    EXPECT_EQ(old.error_code(), "OTP_INVALID");
  }
  // A pasted code may carry blanks.
  auto ok = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", " " + fresh + "\n"}});
  EXPECT_EQ(ok.status, 200) << ok.body;
}

TEST_P(SignInTest, ExpiredCodeIsRefused) {
  // With a one-second lifetime, the 1300 ms sleep passes the expiry with some margin.
  auto& server = start_server({{"code_lifetime_seconds", "1"}});
  HttpClient client(server.port());
  ASSERT_EQ(client.post("/auth/code", {{"email", "carol@example.com"}}).status, 200);
  const std::string code = server.latest_code("carol@example.com");
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  auto late = client.post("/auth/token", {{"grant_type", "otp"}, {"email", "carol@example.com"}, {"otp", code}});
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.error_code(), "OTP_EXPIRED");
}

TEST_P(SignInTest, RequestsAreLimitedPerAddressAndPerClient) {
  auto& server = start_server({{"code_requests_per_address_per_hour", "3"},
                               {"code_requests_per_client_per_hour", "5"},
                               {"token_requests_per_client_per_hour", "2"}});
  HttpClient client(server.port());
  // Three code requests pass for one address, and the fourth is refused; a mail count of 3 shows
  // the refused request sent no mail.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.post("/auth/code", {{"email", "dave@example.com"}}).status, 200);
  auto limited = client.post("/auth/code", {{"email", "dave@example.com"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.error_code(), "RATE_LIMITED");
  EXPECT_GT(std::stoi(limited.header("retry-after")), 0);
  EXPECT_EQ(server.mail_count("dave@example.com"), 3);

  // The client has now asked five times; another address does not lift its limit, nor does a
  // forged X-Forwarded-For (the server does not trust it unless told to).
  EXPECT_EQ(client.post("/auth/code", {{"email", "erin@example.com"}}).status, 200);
  auto forged =
      client.request("POST", "/auth/code", R"({"email":"frank@example.com"})", {{"X-Forwarded-For", "192.0.2.7"}});
  EXPECT_EQ(forged.status, 429);
  EXPECT_EQ(server.mail_count("frank@example.com"), 0);

  // Guessing codes is limited per client too.
  for (int i = 0; i < 2; ++i) {
    auto guess =
        client.post("/auth/token", {{"grant_type", "otp"}, {"email", "erin@example.com"}, {"otp", "00000000"}});
    EXPECT_EQ(guess.status, 401);
  }
  auto blocked = client.post(
      "/auth/token",
      {{"grant_type", "otp"}, {"email", "erin@example.com"}, {"otp", server.latest_code("erin@example.com")}});
  EXPECT_EQ(blocked.status, 429);
}

TEST_P(SignInTest, DemoGrantOnlyForTheConfiguredAddress) {
  auto& server = start_server();
  struct Case {
    std::string grant;
    std::string email;
    long status;
    std::string error;
  };
  const Case cases[] = {
      {"demo", TestServer::kDemoEmail, 200, ""},
      {"demo", "someone@example.com", 403, "DEMO_NOT_ALLOWED"},
      {"demo", "not an address", 403, "DEMO_NOT_ALLOWED"},
      {"password", TestServer::kDemoEmail, 400, "UNSUPPORTED_GRANT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grant + " " + c.email);
    // Each case uses a fresh client, so the token set in the demo case is not carried into the
    // next case.
    HttpClient client(server.port());
    auto answer = client.post("/auth/token", {{"grant_type", c.grant}, {"email", c.email}});
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status != 200) {
      EXPECT_EQ(answer.error_code(), c.error);
      continue;
    }
    client.set_token(answer.json()["access_token"]);
    EXPECT_EQ(client.get("/auth/me").json()["email"], TestServer::kDemoEmail);
  }

  // Without a configured demo address there is no demo grant at all.
  TestServer no_demo(storage_, {{"demo_email", ""}});
  ASSERT_TRUE(no_demo.start());
  HttpClient client(no_demo.port());
  EXPECT_EQ(client.post("/auth/token", {{"grant_type", "demo"}, {"email", ""}}).error_code(), "DEMO_NOT_ALLOWED");
}

// Returns the lower-case hex of a SHA-256 digest, 64 characters. The test uses it to build the
// unkeyed forms a stored code must not match.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST_P(SignInTest, CodesAreStoredUnderAKeyedDigestWhoseKeyOutlivesARestart) {
  auto& server = start_server();
  const std::string email = "nina@example.com";
  HttpClient client(server.port());
  ASSERT_EQ(client.post("/auth/code", {{"email", email}}).status, 200);
  const std::string code = server.latest_code(email);
  ASSERT_EQ(code.size(), 8u);

  const auto secret_file = server.folder() / "code-secret.key";
  struct stat info {};
  ASSERT_EQ(::stat(secret_file.c_str(), &info), 0) << "no secret file in the data folder";
  // Only the permission bits are compared: the secret must be readable and writable by its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string secret = file_text(secret_file);
  // The first 64 characters of the secret file must not appear anywhere in the server log.
  EXPECT_EQ(server.log().find(secret.substr(0, 64)), std::string::npos) << "the secret reached the log";

  // Opens the server's storage directly. With SQLite, storage_ is empty, so the database file path
  // is given with a "sqlite:" prefix; otherwise the PostgreSQL URL is used.
  auto store = store::open_store(storage_.empty() ? "sqlite:" + server.database().string() : storage_);
  ASSERT_TRUE(store) << store.error().message;
  auto stored = store.value()->find_login_code(email);
  ASSERT_TRUE(stored && stored.value());
  const std::string digest = stored.value()->code_hash;
  // The stored digest must contain none of three unkeyed forms: the code itself, its SHA-256, or
  // the SHA-256 of the email, a newline and the code.
  for (const std::string& plain : {code, sha256_hex(code), sha256_hex(email + "\n" + code)}) {
    EXPECT_EQ(digest.find(plain), std::string::npos) << "the stored form is not keyed: " << digest;
  }

  // After a restart the same secret is read, and the code still signs in.
  ASSERT_EQ(server.stop(), 0);
  // The server starts again on the same folder, but its port may change, which is why the client's
  // port is set anew.
  ASSERT_TRUE(server.start());
  EXPECT_EQ(file_text(secret_file), secret);
  client.set_port(server.port());
  auto granted = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", code}});
  EXPECT_EQ(granted.status, 200) << granted.body;

  // A code stored by an older server as a plain digest is answered as expired, not with an error.
  const std::string old_email = "oscar@example.com";
  // This row is written straight through the store in the unkeyed form the test ruled out above.
  // The server must treat it as expired, not fail on it.
  store::LoginCode old{old_email, sha256_hex(old_email + "\n12345678"), 4102444800000, 5, 0};
  ASSERT_TRUE(store.value()->put_login_code(old));
  auto refused = client.post("/auth/token", {{"grant_type", "otp"}, {"email", old_email}, {"otp", "12345678"}});
  EXPECT_EQ(refused.status, 401) << refused.body;
  EXPECT_EQ(refused.error_code(), "OTP_EXPIRED");
}

INSTANTIATE_TEST_SUITE_P(Backends, SignInTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
