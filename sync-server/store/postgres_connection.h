// The libpq plumbing under postgres_store.cpp: result ownership, parameters, one connection with
// the statements prepared on it, a pool that hands connections to request threads, and a
// transaction that rolls back unless committed. A Connection is used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/postgres_store.h"
#include "store/result.h"

namespace tarnwick::store::postgres {

// Owns a PGresult.
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// A query parameter: integers as decimal text, texts as binary (exact bytes, no terminator needed).
class Param {
 public:
  Param(std::int64_t value) : owned_(std::to_string(value)), data_(nullptr), length_(0), format_(0) {}  // NOLINT
  Param(std::string_view text)  // NOLINT
      : data_(text.data()), length_(static_cast<int>(text.size())), format_(1) {}
  Param(const std::string& text) : Param(std::string_view(text)) {}  // NOLINT
  const char* data() const { return format_ == 0 ? owned_.c_str() : data_; }
  int length() const { return format_ == 0 ? 0 : length_; }
  int format() const { return format_; }

 private:
  std::string owned_;
  const char* data_;
  int length_;
  int format_;
};

// Serialisation failure or deadlock: the transaction may succeed when run again.
inline bool retryable(const std::string& sqlstate) { return sqlstate == "40001" || sqlstate == "40P01"; }

// The StoreError for a failed call on `connection` (result may be null) while doing `what`; the
// SQLSTATE, if any, goes to *sqlstate_out.
StoreError pg_error(PGconn* connection, const PGresult* result, std::string_view what,
                    std::string* sqlstate_out = nullptr);

// One libpq connection and the statements prepared on it, used by one thread at a time.
class Connection {
 public:
  explicit Connection(PGconn* connection) : connection_(connection) {}
  ~Connection() { PQfinish(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Re-establishes a connection that the server or the network dropped.
  Status ensure_open() {
    if (PQstatus(connection_) == CONNECTION_OK) return ok_status();
    prepared_.clear();
    PQreset(connection_);
    if (PQstatus(connection_) != CONNECTION_OK) return pg_error(connection_, nullptr, "reconnect");
    return ok_status();
  }

  // Runs constant SQL without parameters (transaction control, schema).
  Status exec(const char* sql) {
    PgResultPtr result(PQexec(connection_, sql));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      last_sqlstate_.clear();
      return pg_error(connection_, result.get(), sql, &last_sqlstate_);
    }
    return ok_status();
  }

  // Runs a statement (prepared on first use) with `params`; the result holds its rows.
  Result<PgResultPtr> query(const char* sql, std::initializer_list<Param> params) {
    auto name = prepared_name(sql, static_cast<int>(params.size()));
    if (!name) return name.error();
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto& param : params) {
      values.push_back(param.data());
      lengths.push_back(param.length());
      formats.push_back(param.format());
    }
    PgResultPtr result(PQexecPrepared(connection_, name.value().c_str(), static_cast<int>(values.size()),
                                      values.data(), lengths.data(), formats.data(), 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      last_sqlstate_.clear();
      return pg_error(connection_, result.get(), sql, &last_sqlstate_);
    }
    return result;
  }

  // The SQLSTATE of the last failed statement since clear_sqlstate().
  const std::string& last_sqlstate() const { return last_sqlstate_; }
  void clear_sqlstate() { last_sqlstate_.clear(); }

 private:
  Result<std::string> prepared_name(const char* sql, int count) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
    std::string name = "tw" + std::to_string(prepared_.size());
    PgResultPtr result(PQprepare(connection_, name.c_str(), sql, count, nullptr));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      return pg_error(connection_, result.get(), std::string("prepare ") + sql);
    }
    prepared_.emplace(sql, name);
    return name;
  }

  PGconn* connection_;
  std::unordered_map<const char*, std::string> prepared_;
  std::string last_sqlstate_;
};

// Values of a result row (text format).
inline std::int64_t integer(const PgResultPtr& result, int row, int column) {
  return std::strtoll(PQgetvalue(result.get(), row, column), nullptr, 10);
}
inline std::string text(const PgResultPtr& result, int row, int column) {
  return std::string(PQgetvalue(result.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result.get(), row, column)));
}
inline std::int64_t affected(const PgResultPtr& result) {
  return std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
}

// Opens one connection and sets what every session needs.
Result<std::unique_ptr<Connection>> connect(const std::string& conninfo);

class Pool {
 public:
  explicit Pool(PostgresOptions options) : options_(std::move(options)) {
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
      lock.unlock();
      Lease lease(this, std::move(connection));
      if (auto status = (*lease).ensure_open(); !status) return status.error();
      return lease;
    }
    ++open_;
    lock.unlock();
    auto opened = connect(options_.conninfo);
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

  PostgresOptions options_;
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
    open_ = false;  // after a failed COMMIT the server has ended the transaction all the same
    return connection_.exec("COMMIT");
  }

 private:
  explicit Transaction(Connection& connection) : connection_(connection), open_(true) {}
  Connection& connection_;
  bool open_;
};

}  // namespace tarnwick::store::postgres
