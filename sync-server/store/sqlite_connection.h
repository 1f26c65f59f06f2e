// The SQLite plumbing under sqlite_store.cpp: one connection with its prepared statements, a
// query that binds and steps, a pool that hands connections to request threads, and a transaction
// that rolls back unless committed. A Connection is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/result.h"
#include "store/sqlite_store.h"

namespace tarnwick::store::sqlite {

// The StoreError for sqlite3 result `code` met while doing `what`.
StoreError sqlite_error(sqlite3* db, int code, std::string_view what);

class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }

  // The prepared form of a constant SQL text; prepared once per connection.
  Result<sqlite3_stmt*> prepare(const char* sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) return sqlite_error(db_, code, "prepare");
    statements_.emplace(sql, statement);
    return statement;
  }

  // Runs constant SQL without parameters (transaction control, schema).
  Status exec(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return sqlite_error(db_, code, sql);
    return ok_status();
  }

 private:
  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// A use of one prepared statement: binds, steps, and resets it when it goes out of scope. Bound
// texts are not copied: they must outlive the Query.
class Query {
 public:
  static Result<Query> make(Connection& connection, const char* sql) {
    auto statement = connection.prepare(sql);
    if (!statement) return statement.error();
    return Query(connection.db(), statement.value());
  }
  Query(Query&& other) noexcept : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}
  Query& operator=(Query&&) = delete;
  ~Query() {
    if (statement_ != nullptr) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  }

  Query& bind(std::int64_t value) {
    sqlite3_bind_int64(statement_, ++index_, value);
    return *this;
  }
  Query& bind(std::string_view text) {
    sqlite3_bind_text64(statement_, ++index_, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }

  // Steps once: true for a row, false when done.
  Result<bool> step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return sqlite_error(db_, code, sqlite3_sql(statement_));
  }
  // Steps to the end of a statement that returns no rows.
  Status run() {
    auto stepped = step();
    if (!stepped) return stepped.error();
    return ok_status();
  }

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return data ? std::string(data, sqlite3_column_bytes(statement_, column)) : std::string();
  }
  int changes() const { return sqlite3_changes(db_); }

 private:
  Query(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_;
  sqlite3_stmt* statement_;
  int index_ = 0;
};

// Opens one connection: busy timeout, WAL, synchronous=FULL.
Result<std::unique_ptr<Connection>> open_connection(const SqliteOptions& options);

class Pool {
 public:
  explicit Pool(SqliteOptions options) : options_(std::move(options)) {
    if (options_.path == ":memory:") options_.pool_size = 1;  // every connection would be a new database
    if (options_.pool_size < 1) options_.pool_size = 1;
  }

  class Lease {
   public:
    Lease(Pool* pool, std::unique_ptr<Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (connection_) pool_->give_back(std::move(connection_));
    }
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  Result<Lease> acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < options_.pool_size; });
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(connection));
    }
    ++open_;
    lock.unlock();
    auto opened = open_connection(options_);
    if (!opened) {
      std::lock_guard relock(mutex_);
      --open_;
      available_.notify_one();
      return opened.error();
    }
    return Lease(this, std::move(opened.value()));
  }

 private:
  void give_back(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    available_.notify_one();
  }

  SqliteOptions options_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;
};

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection, const char* begin_sql) {
    if (auto status = connection.exec(begin_sql); !status) return status.error();
    return Transaction(connection);
  }
  Transaction(Transaction&& other) noexcept
      : connection_(other.connection_), open_(std::exchange(other.open_, false)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (open_) connection_.exec("ROLLBACK");
  }
  Status commit() {
    auto status = connection_.exec("COMMIT");
    if (status) open_ = false;
    return status;
  }

 private:
  explicit Transaction(Connection& connection) : connection_(connection), open_(true) {}
  Connection& connection_;
  bool open_;
};

}  // namespace tarnwick::store::sqlite
