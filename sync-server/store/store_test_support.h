// Shared by the store tests: a backend to test against (a SQLite file in a temporary directory, or
// a scratch schema on PostgreSQL), a way to run SQL on it behind the store's back (to plant
// faults), and short builders for pushes.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/testing/test_database.h"
#include "sync/change.h"

namespace tarnwick::store::test {

// The interface every store test works through: url() is what the store under test opens, and
// exec_sql changes that same database outside the store's own connection.
class TestBackend {
 public:
  virtual ~TestBackend() = default;
  virtual std::string url() const = 0;
  // Runs `sql` on the backend's database with a connection of its own.
  virtual Status exec_sql(const std::string& sql) = 0;
};

// Each instance owns one fresh temporary directory, and the database file sync.db in it is created
// by whichever side opens it first, the store or exec_sql.
class SqliteBackend final : public TestBackend {
 public:
  SqliteBackend() {
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the writable buffer from data();
    // if it fails, directory_ stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
  }
  ~SqliteBackend() override {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing inside a destructor; a failed removal
    // is silently left behind.
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  std::string url() const override { return "sqlite:" + (directory_ / "sync.db").string(); }
  Status exec_sql(const std::string& sql) override {
    sqlite3* db = nullptr;
    // This is a connection of its own, separate from any the store holds, so rows planted here did
    // not pass through the store's code.
    int code = sqlite3_open((directory_ / "sync.db").c_str(), &db);
    if (code == SQLITE_OK) {
      // Waits up to 10 s for locks held by the store's connection instead of failing at once with
      // SQLITE_BUSY.
      sqlite3_busy_timeout(db, 10000);
      code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The message is read before sqlite3_close because it belongs to the handle; sqlite3_open can
    // return a handle even on failure, so a failed open usually still has a message.
    std::string message = db ? sqlite3_errmsg(db) : "open failed";
    sqlite3_close(db);
    // Any SQLite failure, whether in opening or in running the SQL, becomes kInternal.
    if (code != SQLITE_OK) return make_store_error(StoreErrorCode::kInternal, message);
    return ok_status();
  }

 private:
  std::filesystem::path directory_;
};

class PostgresBackend final : public TestBackend {
 public:
  // Owns the scratch schema, so the schema lives exactly as long as the backend.
  explicit PostgresBackend(std::unique_ptr<testing::ScratchPostgresSchema> schema) : schema_(std::move(schema)) {}
  std::string url() const override { return schema_->url(); }
  Status exec_sql(const std::string& sql) override {
    PGconn* connection = PQconnectdb(schema_->url().c_str());
    Status status = ok_status();
    PGresult* result = PQexec(connection, sql.c_str());
    // COMMAND_OK (statements with no rows) and TUPLES_OK (a SELECT) both count as success; a null
    // result from a failed connection reads as PGRES_FATAL_ERROR, and PQerrorMessage gives the
    // reason.
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
      status = make_store_error(StoreErrorCode::kInternal, PQerrorMessage(connection));
    }
    PQclear(result);
    PQfinish(connection);
    return status;
  }

 private:
  std::unique_ptr<testing::ScratchPostgresSchema> schema_;
};

// A fresh, empty backend of `kind` ("sqlite" or "postgres").
inline Result<std::unique_ptr<TestBackend>> make_backend(const std::string& kind) {
  // SQLite needs no server, so this branch never fails; any kind other than "sqlite" takes the
  // PostgreSQL path.
  if (kind == "sqlite") return std::unique_ptr<TestBackend>(std::make_unique<SqliteBackend>());
  auto base = testing::test_postgres_url();
  // Errors here are passed up unchanged so that TARNWICK_BACKEND_OR_BAIL can decide between
  // skipping and failing.
  if (!base) return base.error();
  auto schema = testing::ScratchPostgresSchema::create(base.value());
  if (!schema) return schema.error();
  return std::unique_ptr<TestBackend>(std::make_unique<PostgresBackend>(std::move(schema.value())));
}

// Skips (locally) or fails (in CI) a PostgreSQL test whose server could not be had.
#define TARNWICK_BACKEND_OR_BAIL(kind, backend_result)                                          \
  if (!(backend_result)) {                                                                      \
    if ((kind) == "postgres" && !::tarnwick::store::testing::postgres_required()) {             \
      GTEST_SKIP() << "PostgreSQL unavailable: " << (backend_result).error().message;           \
    }                                                                                           \
    FAIL() << "backend " << (kind) << " unavailable: " << (backend_result).error().message;     \
  }

// Marked valid, so run_push applies the change instead of answering kRejected; change_id is copied
// before the change is moved.
inline sync::PushEntry entry(sync::Change change) {
  sync::PushEntry out;
  out.change_id = change.change_id;
  out.valid = true;
  out.change = std::move(change);
  return out;
}

// With the defaults, put, update and remove carry at_ms values of 1000, 2000 and 3000, so an
// unannotated sequence of them is ordered in time.
inline sync::Change put(std::string change_id, std::string table, std::string id, nlohmann::json record,
                        sync::Revision base = 0, std::int64_t at = 1000) {
  sync::Change change;
  change.change_id = std::move(change_id);
  change.op = sync::ChangeOp::kPut;
  change.table = std::move(table);
  change.id = std::move(id);
  change.base_revision = base;
  change.at_ms = at;
  change.record = std::move(record);
  return change;
}

inline sync::Change update(std::string change_id, std::string table, std::string id,
                           std::vector<std::string> path, nlohmann::json value, sync::Revision base,
                           std::int64_t at = 2000) {
  sync::Change change;
  change.change_id = std::move(change_id);
  change.op = sync::ChangeOp::kUpdate;
  change.table = std::move(table);
  change.id = std::move(id);
  change.base_revision = base;
  change.at_ms = at;
  // Exactly one write: `value` at `path`.
  change.writes.push_back({std::move(path), std::move(value)});
  return change;
}

inline sync::Change remove(std::string change_id, std::string table, std::string id, sync::Revision base,
                           std::int64_t at = 3000) {
  sync::Change change;
  change.change_id = std::move(change_id);
  change.op = sync::ChangeOp::kDelete;
  change.table = std::move(table);
  change.id = std::move(id);
  change.base_revision = base;
  change.at_ms = at;
  return change;
}

inline sync::PushRequest request(std::string device, std::vector<sync::Change> changes) {
  sync::PushRequest out;
  out.device_id = std::move(device);
  // Every change becomes a valid entry, in the given order.
  for (auto& change : changes) out.entries.push_back(entry(std::move(change)));
  return out;
}

}  // namespace tarnwick::store::test
