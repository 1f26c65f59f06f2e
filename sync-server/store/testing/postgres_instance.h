// Test helper: a private PostgreSQL server in a temporary directory, reachable only through a unix
// socket in that directory, started for a test run and stopped (and its files removed) when the
// object goes away. As root the server runs as the `postgres` account, as PostgreSQL requires.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/result.h"

namespace tarnwick::store::testing {

class PostgresInstance {
 public:
  // initdb into a new temporary directory and start the server on a random port with its socket
  // in that directory (no TCP). The binaries come from $TARNWICK_POSTGRES_BIN or the newest
  // /usr/lib/postgresql/<version>/bin. Fails with kUnavailable, naming the step,
  // when a binary is missing, the `postgres` account is missing (as root) or the server does not
  // come up within a minute; the message carries the end of the server log.
  static Result<std::unique_ptr<PostgresInstance>> start();

  // Stops the server (fast shutdown) and removes the directory.
  ~PostgresInstance();
  PostgresInstance(const PostgresInstance&) = delete;
  PostgresInstance& operator=(const PostgresInstance&) = delete;

  // A libpq URI for the database "postgres" as the superuser "postgres", e.g.
  // "postgresql:///postgres?host=/tmp/tarnwick-pg-AbC123&port=40123&user=postgres".
  const std::string& url() const { return url_; }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  PostgresInstance() = default;

  std::filesystem::path bin_;
  std::filesystem::path directory_;
  std::string url_;
  bool as_postgres_user_ = false;
  bool running_ = false;
};

}  // namespace tarnwick::store::testing
