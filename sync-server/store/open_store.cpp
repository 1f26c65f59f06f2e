// Chooses the backend from the storage URL.
#include <string_view>

#include "store/postgres_store.h"
#include "store/sqlite_store.h"
#include "store/store.h"

namespace tarnwick::store {

// Picks the backend by URL prefix and opens it with default options. Any other prefix fails with
// kInvalidArgument.
Result<std::unique_ptr<Store>> open_store(const std::string& url) {
  const std::string_view view(url);
  if (view.starts_with("sqlite:")) {
    SqliteOptions options;
    // substr(7) strips the seven characters of "sqlite:", and the rest becomes the database path.
    options.path = std::string(view.substr(7));
    return open_sqlite_store(options);
  }
  if (view.starts_with("postgresql://") || view.starts_with("postgres://")) {
    PostgresOptions options;
    options.conninfo = url;
    // pool_size keeps its default of 4 here.
    return open_postgres_store(options);
  }
  return make_store_error(StoreErrorCode::kInvalidArgument,
                          "storage URL must start with sqlite: or postgresql://");
}

}  // namespace tarnwick::store
