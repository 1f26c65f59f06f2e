// SQLite connections: error mapping and the settings every connection is opened with.
#include "store/sqlite_connection.h"

namespace tarnwick::store::sqlite {

StoreError sqlite_error(sqlite3* db, int code, std::string_view what) {
  StoreErrorCode kind = StoreErrorCode::kInternal;
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
      kind = StoreErrorCode::kUnavailable;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      kind = StoreErrorCode::kCorrupt;
      break;
    case SQLITE_CONSTRAINT:
      kind = StoreErrorCode::kInvalidArgument;
      break;
    default:
      break;
  }
  std::string message = "sqlite: " + std::string(what) + ": " + sqlite3_errstr(code);
  if (db != nullptr && sqlite3_errmsg(db) != nullptr) message += std::string(" (") + sqlite3_errmsg(db) + ")";
  return make_store_error(kind, std::move(message));
}

// One open database handle with its prepared statements, used by one thread at a time.
Result<std::unique_ptr<Connection>> open_connection(const SqliteOptions& options) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(options.path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  auto connection = std::make_unique<Connection>(db);
  if (code != SQLITE_OK) return sqlite_error(db, code, "open " + options.path);
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  sqlite3_extended_result_codes(db, 1);
  // WAL lets readers run beside the one writer; FULL syncs the log at every commit, so that a
  // change is on disk before its push is acknowledged.
  if (options.path != ":memory:") {
    if (auto status = connection->exec("PRAGMA journal_mode=WAL"); !status) return status.error();
  }
  if (auto status = connection->exec("PRAGMA synchronous=FULL"); !status) return status.error();
  return connection;
}

// Hands out connections, opening new ones up to the pool size, and waits when all are in use.
}  // namespace tarnwick::store::sqlite
