// SQLite backend: WAL, synchronous=FULL (an acknowledged push survives a power cut, not only a
// crash), prepared statements with bound parameters only, a pool of connections each used by one
// thread at a time (sqlite_connection.h, where sqlite3 result codes become StoreErrors).
#include "store/sqlite_store.h"

#include <sqlite3.h>

#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "store/sqlite_connection.h"
#include "store/store_util.h"
#include "store/sync_driver.h"

namespace tarnwick::store {
namespace {

using sqlite::Connection;
using sqlite::Pool;
using sqlite::Query;
using sqlite::Transaction;

// Stored in schema_version when a database is new; create_schema refuses any database whose
// highest stored version is larger than this.
constexpr int kSchemaVersion = 1;

// Every statement uses IF NOT EXISTS, so running the whole text on each open leaves existing
// tables and rows untouched. records_by_revision is unique per user, so a revision names at most
// one record of that user, and pull can read a user's changes in revision order. tombstones_by_age
// is a partial index over deleted rows only; purge_expired filters on it.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  floor INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS login_codes (
  email TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  attempts_left INTEGER NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_codes_by_expiry ON login_codes(expires_ms);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_by_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS rate_limits (
  key TEXT NOT NULL,
  window_start INTEGER NOT NULL,
  window_end INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  PRIMARY KEY (key, window_start));
CREATE INDEX IF NOT EXISTS rate_limits_by_end ON rate_limits(window_end);
CREATE TABLE IF NOT EXISTS records (
  user_id INTEGER NOT NULL,
  tbl TEXT NOT NULL,
  id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  deleted_ms INTEGER NOT NULL,
  size INTEGER NOT NULL,
  body TEXT NOT NULL,
  clocks TEXT NOT NULL,
  PRIMARY KEY (user_id, tbl, id));
CREATE UNIQUE INDEX IF NOT EXISTS records_by_revision ON records(user_id, revision);
CREATE INDEX IF NOT EXISTS tombstones_by_age ON records(deleted_ms) WHERE deleted = 1;
CREATE TABLE IF NOT EXISTS change_results (
  user_id INTEGER NOT NULL,
  change_id TEXT NOT NULL,
  result TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, change_id));
CREATE INDEX IF NOT EXISTS change_results_by_age ON change_results(created_ms);
)sql";

// The reads and writes run_push needs, all on one borrowed connection inside the BEGIN IMMEDIATE
// transaction that push opens. The session never begins or commits anything, so every statement
// joins the push transaction, and the connection must outlive the session.
class SqlitePushSession final : public PushSession {
 public:
  explicit SqlitePushSession(Connection& connection) : connection_(connection) {}

  Result<std::optional<UserSyncState>> lock_user(UserId user) override {
    // The IMMEDIATE transaction already holds SQLite's write lock.
    auto query = Query::make(connection_, "SELECT revision, floor FROM users WHERE id = ?");
    if (!query) return query.error();
    auto row = query.value().bind(user).step();
    if (!row) return row.error();
    // A missing users row is an empty optional, not an error; the caller decides what that means.
    if (!row.value()) return std::optional<UserSyncState>();
    return std::optional<UserSyncState>(UserSyncState{query.value().integer(0), query.value().integer(1)});
  }

  // One lookup per id. Each Query resets its statement when it leaves the loop body, so the next
  // Query::make finds the same cached statement clean. Ids with no stored result are left out of
  // the map; repeated ids give one entry.
  Result<std::map<std::string, std::string>> find_change_results(
      UserId user, const std::vector<std::string>& change_ids) override {
    std::map<std::string, std::string> found;
    for (const auto& change_id : change_ids) {
      auto query = Query::make(connection_,
                               "SELECT result FROM change_results WHERE user_id = ? AND change_id = ?");
      if (!query) return query.error();
      auto row = query.value().bind(user).bind(change_id).step();
      if (!row) return row.error();
      if (row.value()) found.emplace(change_id, query.value().text(0));
    }
    return found;
  }

  // Keys with no row are skipped, so the map holds only records that exist. One row that fails to
  // decode aborts the whole load with an error naming its table and id.
  Result<std::map<RecordKey, sync::RecordState>> load_records(UserId user,
                                                              const std::vector<RecordKey>& keys) override {
    std::map<RecordKey, sync::RecordState> found;
    for (const auto& key : keys) {
      auto query = Query::make(connection_,
                               "SELECT revision, deleted, deleted_ms, body, clocks FROM records "
                               "WHERE user_id = ? AND tbl = ? AND id = ?");
      if (!query) return query.error();
      auto row = query.value().bind(user).bind(key.first).bind(key.second).step();
      if (!row) return row.error();
      if (!row.value()) continue;
      const Query& q = query.value();
      // Column order from the SELECT: body is 3, clocks is 4, deleted is 1, deleted_ms is 2,
      // revision is 0.
      auto state = sync::decode_state(q.text(3), q.text(4), q.integer(1) != 0, q.integer(2), q.integer(0));
      if (!state) return corrupt_record_error(key.first, key.second);
      found.emplace(key, std::move(*state));
    }
    return found;
  }

  // Upserts each record: a new key inserts a row, and an existing (user_id, tbl, id) keeps its key
  // while every other column is replaced. A revision already held by another record of the same
  // user breaks records_by_revision and fails as a constraint error. The first failure returns at
  // once; the push transaction's rollback undoes earlier writes.
  Status save_records(UserId user, const std::vector<RecordWrite>& writes) override {
    for (const auto& write : writes) {
      const sync::RecordState& state = *write.state;
      // A tombstone stores an empty body, so its size column is 0. body and clocks are declared
      // before the query, so they are destroyed after it; the query binds their text without
      // copying.
      const std::string body = state.deleted ? std::string() : state.fields.dump();
      const std::string clocks = sync::encode_clocks(state);
      auto query = Query::make(
          connection_,
          "INSERT INTO records (user_id, tbl, id, revision, deleted, deleted_ms, size, body, clocks) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (user_id, tbl, id) DO UPDATE SET revision = excluded.revision, "
          "deleted = excluded.deleted, deleted_ms = excluded.deleted_ms, size = excluded.size, "
          "body = excluded.body, clocks = excluded.clocks");
      if (!query) return query.error();
      auto status = query.value()
          .bind(user).bind(write.key->first).bind(write.key->second).bind(state.revision)
          .bind(std::int64_t{state.deleted ? 1 : 0}).bind(state.deleted_at_ms)
          .bind(static_cast<std::int64_t>(body.size())).bind(body).bind(clocks)
          .run();
      if (!status) return status;
    }
    return ok_status();
  }

  // Plain INSERT with no conflict clause: a change id already stored for this user breaks the
  // primary key, and sqlite_error maps that to kInvalidArgument. Every result in one call gets the
  // same created_ms, which purge_expired later compares against.
  Status save_change_results(UserId user, const std::vector<std::pair<std::string, std::string>>& results,
                             std::int64_t now_ms) override {
    for (const auto& [change_id, result] : results) {
      auto query = Query::make(connection_,
                               "INSERT INTO change_results (user_id, change_id, result, created_ms) "
                               "VALUES (?, ?, ?, ?)");
      if (!query) return query.error();
      if (auto status = query.value().bind(user).bind(change_id).bind(result).bind(now_ms).run(); !status) {
        return status;
      }
    }
    return ok_status();
  }

  // A user id with no row updates nothing and still returns success.
  Status set_user_revision(UserId user, sync::Revision revision) override {
    auto query = Query::make(connection_, "UPDATE users SET revision = ? WHERE id = ?");
    if (!query) return query.error();
    return query.value().bind(revision).bind(user).run();
  }

 private:
  Connection& connection_;
};

// The reads run_pull needs, on a connection where pull has already opened a deferred BEGIN, so
// every read sees one snapshot.
class SqlitePullSession final : public PullSession {
 public:
  explicit SqlitePullSession(Connection& connection) : connection_(connection) {}

  Result<std::optional<UserSyncState>> read_user(UserId user) override {
    auto query = Query::make(connection_, "SELECT revision, floor FROM users WHERE id = ?");
    if (!query) return query.error();
    auto row = query.value().bind(user).step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<UserSyncState>();
    return std::optional<UserSyncState>(UserSyncState{query.value().integer(0), query.value().integer(1)});
  }

  // Revision and size of at most count records after since, in revision order. Example: since 10,
  // count 3, revisions 11, 12, 15, 20 gives 11, 12 and 15.
  Result<std::vector<RowSize>> scan_sizes(UserId user, sync::Revision since, std::size_t count) override {
    auto query = Query::make(connection_,
                             "SELECT revision, size FROM records WHERE user_id = ? AND revision > ? "
                             "ORDER BY revision LIMIT ?");
    if (!query) return query.error();
    query.value().bind(user).bind(since).bind(static_cast<std::int64_t>(count));
    std::vector<RowSize> rows;
    while (true) {
      auto row = query.value().step();
      if (!row) return row.error();
      if (!row.value()) break;
      rows.push_back({query.value().integer(0), query.value().integer(1)});
    }
    return rows;
  }

  // Half-open range: revision greater than since and at most upto, so since 10 and upto 15 returns
  // revisions 11 through 15. A tombstone comes back with an empty body.
  Result<std::vector<sync::PulledRecord>> load_rows(UserId user, sync::Revision since,
                                                   sync::Revision upto) override {
    auto query = Query::make(connection_,
                             "SELECT tbl, id, revision, deleted, body FROM records "
                             "WHERE user_id = ? AND revision > ? AND revision <= ? ORDER BY revision");
    if (!query) return query.error();
    query.value().bind(user).bind(since).bind(upto);
    std::vector<sync::PulledRecord> rows;
    while (true) {
      auto row = query.value().step();
      if (!row) return row.error();
      if (!row.value()) break;
      const Query& q = query.value();
      rows.push_back({q.text(0), q.text(1), q.integer(2), q.integer(3) != 0, q.text(4)});
    }
    return rows;
  }

 private:
  Connection& connection_;
};

// Expects columns id, email, created_ms in that order; both callers select exactly these. The
// result is never empty.
std::optional<User> user_from(const Query& query) {
  return User{query.integer(0), query.text(1), query.integer(2)};
}

// Each method leases one connection through with_connection. Single-statement methods run in
// autocommit. create_schema, push, pull and purge_expired wrap their statements in a Transaction,
// whose destructor rolls back on every early return.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(SqliteOptions options) : pool_(std::move(options)) {}

  // BEGIN IMMEDIATE takes the write lock first, so two openers of one file cannot both find
  // version 0 and insert it. The lease is declared before the transaction and so is destroyed
  // after it: any rollback runs before the connection returns to the pool.
  Status create_schema() {
    auto lease = pool_.acquire();
    if (!lease) return lease.error();
    Connection& connection = *lease.value();
    auto transaction = Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();
    if (auto status = connection.exec(kSchema); !status) return status.error();
    auto query = Query::make(connection, "SELECT max(version) FROM schema_version");
    if (!query) return query.error();
    auto row = query.value().step();
    if (!row) return row.error();
    const std::int64_t version = query.value().integer(0);  // NULL reads as 0: a new database
    // A larger stored version is refused. An equal version inserts nothing, and 0 inserts the
    // current version once.
    if (version > kSchemaVersion) return newer_schema_error(version, kSchemaVersion);
    if (version == 0) {
      auto insert = Query::make(connection, "INSERT INTO schema_version (version) VALUES (?)");
      if (!insert) return insert.error();
      if (auto status = insert.value().bind(std::int64_t{kSchemaVersion}).run(); !status) return status;
    }
    return transaction.value().commit();
  }

  // The address is lowercased before use, so differently cased spellings map to one account. The
  // insert does nothing when the address exists, and the following select reads the row either
  // way; repeated calls therefore return the same id.
  Result<User> find_or_create_user(std::string_view email, std::int64_t now_ms) override {
    const std::string address = lower_ascii(email);
    if (address.empty()) return make_store_error(StoreErrorCode::kInvalidArgument, "empty e-mail address");
    return with_connection<User>([&](Connection& connection) -> Result<User> {
      auto insert = Query::make(connection,
                                "INSERT INTO users (email, created_ms) VALUES (?, ?) "
                                "ON CONFLICT (email) DO NOTHING");
      if (!insert) return insert.error();
      if (auto status = insert.value().bind(address).bind(now_ms).run(); !status) return status.error();
      auto found = user_by_email(connection, address);
      if (!found) return found.error();
      // Reached only when the select finds no row right after the insert-or-ignore.
      if (!found.value()) return make_store_error(StoreErrorCode::kInternal, "account vanished after insert");
      return *found.value();
    });
  }

  Result<std::optional<User>> find_user(UserId id) override {
    return with_connection<std::optional<User>>([&](Connection& connection) -> Result<std::optional<User>> {
      auto query = Query::make(connection, "SELECT id, email, created_ms FROM users WHERE id = ?");
      if (!query) return query.error();
      auto row = query.value().bind(id).step();
      if (!row) return row.error();
      if (!row.value()) return std::optional<User>();
      return user_from(query.value());
    });
  }

  Result<std::optional<User>> find_user_by_email(std::string_view email) override {
    const std::string address = lower_ascii(email);
    return with_connection<std::optional<User>>(
        [&](Connection& connection) { return user_by_email(connection, address); });
  }

  // One code per address: a new code overwrites the hash, expiry, attempt count and creation time
  // of any earlier one.
  Status put_login_code(const LoginCode& code) override {
    const std::string address = lower_ascii(code.email);
    return with_connection<Unit>([&](Connection& connection) -> Status {
      auto query = Query::make(connection,
                               "INSERT INTO login_codes (email, code_hash, expires_ms, attempts_left, created_ms) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT (email) DO UPDATE SET "
                               "code_hash = excluded.code_hash, expires_ms = excluded.expires_ms, "
                               "attempts_left = excluded.attempts_left, created_ms = excluded.created_ms");
      if (!query) return query.error();
      return query.value().bind(address).bind(code.code_hash).bind(code.expires_at_ms)
          .bind(std::int64_t{code.attempts_left}).bind(code.created_at_ms).run();
    });
  }

  Result<std::optional<LoginCode>> find_login_code(std::string_view email) override {
    const std::string address = lower_ascii(email);
    return with_connection<std::optional<LoginCode>>(
        [&](Connection& connection) -> Result<std::optional<LoginCode>> {
          auto query = Query::make(connection,
                                   "SELECT email, code_hash, expires_ms, attempts_left, created_ms "
                                   "FROM login_codes WHERE email = ?");
          if (!query) return query.error();
          auto row = query.value().bind(address).step();
          if (!row) return row.error();
          if (!row.value()) return std::optional<LoginCode>();
          const Query& q = query.value();
          return std::optional<LoginCode>(LoginCode{q.text(0), q.text(1), q.integer(2),
                                                    static_cast<int>(q.integer(3)), q.integer(4)});
        });
  }

  // Decrements only while attempts_left is above 0 and returns the new count. Example: 3 becomes
  // 2, and 2 is returned. A missing code, or one already at 0, updates no row and returns an empty
  // optional, so the count never goes below 0.
  Result<std::optional<int>> decrement_login_code_attempts(std::string_view email) override {
    const std::string address = lower_ascii(email);
    return with_connection<std::optional<int>>([&](Connection& connection) -> Result<std::optional<int>> {
      auto query = Query::make(connection,
                               "UPDATE login_codes SET attempts_left = attempts_left - 1 "
                               "WHERE email = ? AND attempts_left > 0 RETURNING attempts_left");
      if (!query) return query.error();
      auto row = query.value().bind(address).step();
      if (!row) return row.error();
      if (!row.value()) return std::optional<int>();
      const int left = static_cast<int>(query.value().integer(0));
      // Steps the statement once more to its end, so any error reported after the returned row is
      // not lost.
      if (auto finished = query.value().step(); !finished) return finished.error();
      return std::optional<int>(left);
    });
  }

  // Deletes only when both the address and the hash match. email is the primary key, so at most
  // one row goes, and true means this call removed it.
  Result<bool> delete_login_code(std::string_view email, std::string_view code_hash) override {
    const std::string address = lower_ascii(email);
    return with_connection<bool>([&](Connection& connection) -> Result<bool> {
      auto query = Query::make(connection, "DELETE FROM login_codes WHERE email = ? AND code_hash = ?");
      if (!query) return query.error();
      if (auto status = query.value().bind(address).bind(code_hash).run(); !status) return status.error();
      return query.value().changes() == 1;
    });
  }

  // Plain INSERT: a token_hash already present fails as a constraint error.
  Status put_token(const TokenRecord& token) override {
    return with_connection<Unit>([&](Connection& connection) -> Status {
      auto query = Query::make(connection,
                               "INSERT INTO tokens (token_hash, user_id, created_ms) VALUES (?, ?, ?)");
      if (!query) return query.error();
      return query.value().bind(token.token_hash).bind(token.user_id).bind(token.created_at_ms).run();
    });
  }

  Result<std::optional<TokenRecord>> find_token(std::string_view token_hash) override {
    return with_connection<std::optional<TokenRecord>>(
        [&](Connection& connection) -> Result<std::optional<TokenRecord>> {
          auto query = Query::make(connection,
                                   "SELECT token_hash, user_id, created_ms FROM tokens WHERE token_hash = ?");
          if (!query) return query.error();
          auto row = query.value().bind(token_hash).step();
          if (!row) return row.error();
          if (!row.value()) return std::optional<TokenRecord>();
          const Query& q = query.value();
          return std::optional<TokenRecord>(TokenRecord{q.text(0), q.integer(1), q.integer(2)});
        });
  }

  // False when no token has that hash, including one already revoked.
  Result<bool> revoke_token(std::string_view token_hash) override {
    return with_connection<bool>([&](Connection& connection) -> Result<bool> {
      auto query = Query::make(connection, "DELETE FROM tokens WHERE token_hash = ?");
      if (!query) return query.error();
      if (auto status = query.value().bind(token_hash).run(); !status) return status.error();
      return query.value().changes() == 1;
    });
  }

  // Number of tokens deleted; 0 for a user who has none.
  Result<std::int64_t> revoke_all_tokens(UserId user) override {
    return with_connection<std::int64_t>([&](Connection& connection) -> Result<std::int64_t> {
      auto query = Query::make(connection, "DELETE FROM tokens WHERE user_id = ?");
      if (!query) return query.error();
      if (auto status = query.value().bind(user).run(); !status) return status.error();
      return std::int64_t{query.value().changes()};
    });
  }

  // Counts hits per key in fixed windows. The first hit in a window inserts the row with 1, and
  // each later hit adds 1 and returns the new total, so three calls give 1, 2 and 3. window_end is
  // stored so purge_expired can drop whole windows by end time.
  Result<std::int64_t> hit_rate_limit(std::string_view key, std::int64_t window_ms,
                                      std::int64_t now_ms) override {
    // Rejected before any connection is leased.
    if (window_ms <= 0) return make_store_error(StoreErrorCode::kInvalidArgument, "window_ms must be > 0");
    const std::int64_t start = window_start(now_ms, window_ms);
    return with_connection<std::int64_t>([&](Connection& connection) -> Result<std::int64_t> {
      auto query = Query::make(connection,
                               "INSERT INTO rate_limits (key, window_start, window_end, hits) "
                               "VALUES (?, ?, ?, 1) ON CONFLICT (key, window_start) "
                               "DO UPDATE SET hits = hits + 1 RETURNING hits");
      if (!query) return query.error();
      auto row = query.value().bind(key).bind(start).bind(start + window_ms).step();
      if (!row) return row.error();
      const std::int64_t hits = query.value().integer(0);
      if (auto finished = query.value().step(); !finished) return finished.error();
      return hits;
    });
  }

  // BEGIN IMMEDIATE takes the write lock at the start, so concurrent pushes wait at BEGIN, up to
  // the busy timeout, rather than meeting a lock later in the transaction. Any error returns
  // before commit, and the Transaction destructor then rolls back every write of the push.
  Result<sync::PushResult> push(UserId user, const sync::PushRequest& request,
                                std::int64_t now_ms) override {
    return with_connection<sync::PushResult>([&](Connection& connection) -> Result<sync::PushResult> {
      auto transaction = Transaction::begin(connection, "BEGIN IMMEDIATE");
      if (!transaction) return transaction.error();
      SqlitePushSession session(connection);
      auto result = run_push(session, user, request, now_ms);
      if (!result) return result.error();
      // Acknowledged only once COMMIT has returned: with synchronous=FULL the log is on disk.
      if (auto status = transaction.value().commit(); !status) return status.error();
      return result;
    });
  }

  // The deferred BEGIN starts a read transaction; the commit only ends it, since the session
  // writes nothing.
  Result<sync::PullPage> pull(UserId user, sync::Revision since, const PullLimits& limits) override {
    return with_connection<sync::PullPage>([&](Connection& connection) -> Result<sync::PullPage> {
      // One read transaction: the counters and the rows come from the same snapshot.
      auto transaction = Transaction::begin(connection, "BEGIN");
      if (!transaction) return transaction.error();
      SqlitePullSession session(connection);
      auto page = run_pull(session, user, since, limits);
      if (!page) return page.error();
      if (auto status = transaction.value().commit(); !status) return status.error();
      return page;
    });
  }

  // Five steps run in order inside one write transaction, and a failing step rolls back all of
  // them. The floor update must come before the tombstone delete, which removes only rows at or
  // below the floor. Example: now 1000000 and tombstone_ms 600000 give a bound of 400000. A user
  // with floor 3 and tombstones at revisions 5 and 9 deleted before 400000 gets floor 9, and both
  // tombstones go; live records are kept.
  Result<PurgeReport> purge_expired(std::int64_t now_ms, const RetentionPolicy& policy) override {
    return with_connection<PurgeReport>([&](Connection& connection) -> Result<PurgeReport> {
      auto transaction = Transaction::begin(connection, "BEGIN IMMEDIATE");
      if (!transaction) return transaction.error();
      PurgeReport report;
      struct Step {
        const char* sql;
        std::int64_t bound;
        std::int64_t* count;
      };
      const std::int64_t tombstone_bound = now_ms - policy.tombstone_ms;
      const Step steps[] = {
          {"DELETE FROM login_codes WHERE expires_ms <= ?", now_ms, &report.login_codes},
          {"DELETE FROM rate_limits WHERE window_end <= ?", now_ms, &report.rate_limit_windows},
          {"UPDATE users SET floor = max(floor, (SELECT max(revision) FROM records "
           "WHERE records.user_id = users.id AND deleted = 1 AND deleted_ms < ?1)) "
           "WHERE id IN (SELECT user_id FROM records WHERE deleted = 1 AND deleted_ms < ?1)",
           tombstone_bound, nullptr},
          // Only tombstones the raised floor covers: a cursor from before them gets a resync answer.
          {"DELETE FROM records WHERE deleted = 1 AND deleted_ms < ? AND revision <= "
           "(SELECT floor FROM users WHERE users.id = records.user_id)",
           tombstone_bound, &report.tombstones},
          {"DELETE FROM change_results WHERE created_ms < ?", now_ms - policy.change_id_ms, &report.change_ids},
      };
      // Login codes and rate windows go when their end is at or before now; tombstones and change
      // results go when strictly older than their bound.
      for (const auto& step : steps) {
        auto query = Query::make(connection, step.sql);
        if (!query) return query.error();
        if (auto status = query.value().bind(step.bound).run(); !status) return status.error();
        // changes() counts the rows of the most recent statement on this connection, which is this
        // step's.
        if (step.count) *step.count = query.value().changes();
      }
      if (auto status = transaction.value().commit(); !status) return status.error();
      return report;
    });
  }

  // Succeeds only if a connection can be leased, or opened, and can run a statement.
  Status health() override {
    return with_connection<Unit>([&](Connection& connection) -> Status {
      auto query = Query::make(connection, "SELECT 1");
      if (!query) return query.error();
      return query.value().run();
    });
  }

 private:
  // acquire blocks until a connection is idle or one more may be opened. The lease lives until
  // function has returned and its result is built, and its destructor returns the connection to
  // the pool even while an exception unwinds.
  template <typename T, typename Function>
  Result<T> with_connection(Function&& function) {
    // The last guard of "no exception leaves a store" (allocation failures, JSON text errors).
    try {
      auto lease = pool_.acquire();
      if (!lease) return lease.error();
      return function(*lease.value());
    } catch (const std::exception& error) {
      return make_store_error(StoreErrorCode::kInternal, std::string("unexpected: ") + error.what());
    }
  }

  // Shared by find_or_create_user, on that call's own connection, and find_user_by_email; the
  // caller must pass an address that is already lowercased.
  static Result<std::optional<User>> user_by_email(Connection& connection, const std::string& address) {
    auto query = Query::make(connection, "SELECT id, email, created_ms FROM users WHERE email = ?");
    if (!query) return query.error();
    auto row = query.value().bind(address).step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<User>();
    return user_from(query.value());
  }

  // Every connection this store uses comes from here; the pool caps how many are open at once.
  Pool pool_;
};

}  // namespace

// An empty path is rejected before anything opens. The first connection creates the schema and
// then stays idle in the pool for later calls.
Result<std::unique_ptr<Store>> open_sqlite_store(const SqliteOptions& options) {
  if (options.path.empty()) return make_store_error(StoreErrorCode::kInvalidArgument, "no SQLite path");
  auto store = std::make_unique<SqliteStore>(options);
  if (auto status = store->create_schema(); !status) return status.error();
  return std::unique_ptr<Store>(std::move(store));
}

}  // namespace tarnwick::store
