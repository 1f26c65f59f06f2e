// The PostgreSQL backend of the store, for installations where several server instances share
// one database. A small pool of libpq connections serves the request threads; a push holds a row
// lock on its user's counters, so two instances never hand out the same revision.
#pragma once

#include <memory>
#include <string>

#include "store/result.h"
#include "store/store.h"

namespace tarnwick::store {

struct PostgresOptions {
  std::string conninfo;  // a libpq connection string or URI ("postgresql://user@host/db")
  int pool_size = 4;     // connections opened at most
};

// Connects, and creates the schema when it is missing (serialised between instances by an
// advisory lock). Fails with kUnavailable when the server cannot be reached or refuses the login,
// and with kCorrupt when the schema is of a newer server.
Result<std::unique_ptr<Store>> open_postgres_store(const PostgresOptions& options);

}  // namespace tarnwick::store
