// libpq connections: error mapping and the settings every session is opened with.
#include "store/postgres_connection.h"

namespace tarnwick::store::postgres {

StoreError pg_error(PGconn* connection, const PGresult* result, std::string_view what,
                    std::string* sqlstate_out) {
  std::string sqlstate;
  if (result != nullptr) {
    if (const char* field = PQresultErrorField(result, PG_DIAG_SQLSTATE)) sqlstate = field;
  }
  if (sqlstate_out) *sqlstate_out = sqlstate;
  StoreErrorCode kind = StoreErrorCode::kInternal;
  if (PQstatus(connection) != CONNECTION_OK || sqlstate.starts_with("08") || sqlstate.starts_with("53") ||
      sqlstate.starts_with("57P") || sqlstate == "40001" || sqlstate == "40P01") {
    kind = StoreErrorCode::kUnavailable;
  } else if (sqlstate.starts_with("23") || sqlstate.starts_with("22")) {
    kind = StoreErrorCode::kInvalidArgument;
  } else if (sqlstate == "XX001" || sqlstate == "XX002") {
    kind = StoreErrorCode::kCorrupt;
  }
  std::string message = "postgresql: " + std::string(what);
  if (!sqlstate.empty()) message += " [" + sqlstate + "]";
  message += ": ";
  message += result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return make_store_error(kind, std::move(message));
}

Result<std::unique_ptr<Connection>> connect(const std::string& conninfo) {
  auto connection = std::make_unique<Connection>(PQconnectdb(conninfo.c_str()));
  if (auto status = connection->ensure_open(); !status) return status.error();
  // Quiet the NOTICEs of CREATE ... IF NOT EXISTS; errors still arrive as results.
  if (auto status = connection->exec("SET client_min_messages = warning"); !status) return status.error();
  // A push is acknowledged once COMMIT returns; with synchronous_commit off that would be before
  // the commit is on disk. Any stricter setting of the server (on, remote_apply, ...) is kept.
  auto setting = connection->query("SELECT current_setting('synchronous_commit')", {});
  if (!setting) return setting.error();
  if (text(setting.value(), 0, 0) == "off") {
    if (auto status = connection->exec("SET synchronous_commit = on"); !status) return status.error();
  }
  return connection;
}

}  // namespace tarnwick::store::postgres
