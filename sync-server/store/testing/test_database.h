// Test helper: where store and server tests find PostgreSQL, and a fresh empty schema per test so
// that tests sharing one server never see each other's rows.
#pragma once

#include <memory>
#include <string>

#include "store/result.h"

namespace tarnwick::store::testing {

// True when a missing PostgreSQL must fail the tests rather than skip them (the environment has
// CI=true, or TARNWICK_REQUIRE_POSTGRES=1).
bool postgres_required();

// The URL of the server tests use: $TARNWICK_TEST_POSTGRES_URL when set, else a private instance
// (postgres_instance.h) started on the first call and stopped when the process exits. Thread-safe;
// a failure to start is remembered and given again to later calls.
Result<std::string> test_postgres_url();

// A new schema on the server at `base_url`, first in the search path of url(), so that a store
// opened on url() creates its tables there. Dropped, with everything in it, on destruction.
class ScratchPostgresSchema {
 public:
  static Result<std::unique_ptr<ScratchPostgresSchema>> create(const std::string& base_url);
  ~ScratchPostgresSchema();
  ScratchPostgresSchema(const ScratchPostgresSchema&) = delete;
  ScratchPostgresSchema& operator=(const ScratchPostgresSchema&) = delete;

  const std::string& url() const { return url_; }
  const std::string& schema() const { return schema_; }

 private:
  ScratchPostgresSchema() = default;
  std::string base_url_;
  std::string schema_;
  std::string url_;
};

}  // namespace tarnwick::store::testing
