// Test support: the fixture of the black-box tests, parameterised by storage backend. It finds a
// storage URL for the backend (a file in the server's folder, or a fresh schema on the test
// PostgreSQL), starts servers on it and signs users in through the outbox.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/testing/test_database.h"
#include "tests/http_client.h"
#include "tests/test_server.h"

namespace tarnwick::server::testing {

enum class Backend { kSqlite, kPostgres };

class ServerTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  // Starts a server on this test's storage with extra settings; fails the test if it cannot.
  TestServer& start_server(std::vector<std::pair<std::string, std::string>> settings = {});

  // Signs `email` in through a code read from the outbox; returns the bearer token ("" on failure,
  // with a test failure recorded).
  std::string sign_in(HttpClient& client, const std::string& email);

  std::unique_ptr<TestServer> server_;
  std::string storage_;  // empty: SQLite in the server's folder

 private:
  std::unique_ptr<store::testing::ScratchPostgresSchema> schema_;
};

// Names the instantiations "Sqlite" and "Postgres".
std::string backend_name(const ::testing::TestParamInfo<Backend>& info);

// Test listings show a backend by its name.
inline void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::kSqlite ? "sqlite" : "postgres"); }

#define TARNWICK_BACKENDS                                                                                            \
  ::testing::Values(::tarnwick::server::testing::Backend::kSqlite, ::tarnwick::server::testing::Backend::kPostgres), \
      ::tarnwick::server::testing::backend_name

}  // namespace tarnwick::server::testing
