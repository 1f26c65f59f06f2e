// The PostgreSQL server of a test process and per-test schemas on it.
#include "store/testing/test_database.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>

#include "store/testing/postgres_instance.h"

namespace tarnwick::store::testing {
namespace {

// An unset variable comes back as "", so callers treat unset and set-to-empty the same way.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs one statement without parameters on a short-lived connection to `url`.
Status run_sql(const std::string& url, const std::string& sql) {
  // PQconnectdb hands back a connection object even when connecting fails, which is why PQfinish
  // runs after both branches.
  PGconn* connection = PQconnectdb(url.c_str());
  Status status = ok_status();
  if (PQstatus(connection) != CONNECTION_OK) {
    status = make_store_error(StoreErrorCode::kUnavailable, std::string("connect: ") + PQerrorMessage(connection));
  } else {
    PGresult* result = PQexec(connection, sql.c_str());
    // Only PGRES_COMMAND_OK counts as success, so this suits statements that return no rows, such
    // as CREATE and DROP SCHEMA.
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
      status = make_store_error(StoreErrorCode::kInternal, sql + ": " + PQresultErrorMessage(result));
    }
    PQclear(result);
  }
  PQfinish(connection);
  return status;
}

}  // namespace

bool postgres_required() { return env("CI") == "true" || env("TARNWICK_REQUIRE_POSTGRES") == "1"; }

Result<std::string> test_postgres_url() {
  // A configured URL skips the private instance entirely; the environment is read again on every
  // call.
  if (auto configured = env("TARNWICK_TEST_POSTGRES_URL"); !configured.empty()) return configured;
  // Started once per process and stopped by the static destructor at exit.
  static std::mutex mutex;
  static std::unique_ptr<PostgresInstance> instance;
  static std::optional<StoreError> failure;
  // The lock is held across start(), so concurrent first callers wait for a single start instead
  // of launching two servers.
  std::lock_guard lock(mutex);
  if (instance) return instance->url();
  // A remembered failure is returned at once, so later tests do not each wait up to a minute for a
  // server that will not come up.
  if (failure) return *failure;
  auto started = PostgresInstance::start();
  if (!started) {
    failure = started.error();
    return started.error();
  }
  instance = std::move(started.value());
  return instance->url();
}

Result<std::unique_ptr<ScratchPostgresSchema>> ScratchPostgresSchema::create(const std::string& base_url) {
  std::unique_ptr<ScratchPostgresSchema> scratch(new ScratchPostgresSchema());
  std::mt19937_64 random(std::random_device{}());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "tarnwick_test_";
  // Sixteen lowercase hex digits after a lowercase prefix form a valid unquoted identifier, so the
  // name can be spliced into SQL as it is.
  for (int i = 0; i < 16; ++i) name += kHex[random() % 16];
  if (auto status = run_sql(base_url, "CREATE SCHEMA " + name); !status) return status.error();
  scratch->base_url_ = base_url;
  scratch->schema_ = name;
  // '&' is used when the URL already has a query, as the private instance's does. %3D encodes '=',
  // so the connection asks for search_path=tarnwick_test_<hex>.
  scratch->url_ = base_url + (base_url.find('?') == std::string::npos ? "?" : "&") +
                  "options=-csearch_path%3D" + name;
  return scratch;
}

ScratchPostgresSchema::~ScratchPostgresSchema() {
  // schema_ is set only after CREATE SCHEMA succeeded, so a failed create drops nothing. A failing
  // DROP is ignored.
  if (!schema_.empty()) (void)run_sql(base_url_, "DROP SCHEMA " + schema_ + " CASCADE");
}

}  // namespace tarnwick::store::testing
