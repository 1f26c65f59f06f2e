// The SQLite backend of the store: one database file in WAL mode, the embedded default. A small
// pool of connections serves the request threads (readers run side by side, writers queue on
// SQLite's lock with a busy timeout); every push is one IMMEDIATE transaction.
#pragma once

#include <memory>
#include <string>

#include "store/result.h"
#include "store/store.h"

namespace tarnwick::store {

struct SqliteOptions {
  std::string path;               // the database file, or ":memory:" (then one connection)
  int pool_size = 4;              // connections opened at most
  int busy_timeout_ms = 10000;    // how long a call waits for the write lock before kUnavailable
};

// Opens (creating when missing) the database at options.path and its schema. Fails with
// kUnavailable when the file cannot be opened or written, and with kCorrupt when it is not a
// database of this server or of a newer schema version.
Result<std::unique_ptr<Store>> open_sqlite_store(const SqliteOptions& options);

}  // namespace tarnwick::store
