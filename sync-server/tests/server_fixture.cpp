// The backend-parameterised fixture of the black-box tests (see server_fixture.h).
#include "tests/server_fixture.h"

namespace tarnwick::server::testing {

void ServerTest::SetUp() {
  // For SQLite, storage_ stays empty so each server uses a file in its own folder; only PostgreSQL
  // needs a scratch schema.
  if (GetParam() != Backend::kPostgres) return;
  auto url = store::testing::test_postgres_url();
  if (!url) {
    // FAIL() returns from SetUp, so when PostgreSQL is required its absence is a failure rather
    // than a skip.
    if (store::testing::postgres_required()) FAIL() << "PostgreSQL is needed: " << url.error().message;
    GTEST_SKIP() << "no PostgreSQL: " << url.error().message;
  }
  auto schema = store::testing::ScratchPostgresSchema::create(url.value());
  ASSERT_TRUE(schema) << schema.error().message;
  // schema_ holds the scratch schema for the life of the test, and its URL is what every server of
  // the test is started on.
  schema_ = std::move(schema).value();
  storage_ = schema_->url();
}

TestServer& ServerTest::start_server(std::vector<std::pair<std::string, std::string>> settings) {
  // This replaces any earlier server_. EXPECT_TRUE lets the test go on when the start fails.
  server_ = std::make_unique<TestServer>(storage_, std::move(settings));
  EXPECT_TRUE(server_->start());
  return *server_;
}

std::string ServerTest::sign_in(HttpClient& client, const std::string& email) {
  auto sent = client.post("/auth/code", {{"email", email}});
  EXPECT_EQ(sent.status, 200) << sent.body;
  // The code is read from the outbox the server just wrote, so this must follow the /auth/code
  // request.
  const std::string code = server_->latest_code(email);
  EXPECT_FALSE(code.empty()) << "no mail in the outbox for " << email;
  auto token = client.post("/auth/token", {{"grant_type", "otp"}, {"email", email}, {"otp", code}});
  EXPECT_EQ(token.status, 200) << token.body;
  auto body = token.json();
  // A failed grant yields "", which also clears any token the client held.
  std::string value = body.is_object() ? body.value("access_token", "") : "";
  client.set_token(value);
  return value;
}

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

}  // namespace tarnwick::server::testing
