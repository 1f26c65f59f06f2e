// The storage interface of the sync server: accounts, one-time codes, tokens, rate-limit counters
// and the synchronised records of every user. The HTTP layer speaks only to this interface; the
// backends are sqlite_store.h (one file, the default) and postgres_store.h (shared by instances).
// A Store is thread-safe: every method may be called from any request thread at the same time, and
// no state lives in the process between calls, so several servers may share one PostgreSQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/result.h"
#include "sync/change.h"

namespace tarnwick::store {

using UserId = std::int64_t;

// An account. `email` is stored lower-cased; it is also the user id the interface shows.
struct User {
  UserId id = 0;
  std::string email;
  std::int64_t created_at_ms = 0;
};

// The pending one-time code of one e-mail address. The store keeps only a hash of the code.
struct LoginCode {
  std::string email;            // lower-cased
  std::string code_hash;        // opaque to the store (e.g. hex of a keyed hash)
  std::int64_t expires_at_ms = 0;
  int attempts_left = 0;
  std::int64_t created_at_ms = 0;
};

// A bearer token as stored: its hash (never the token) and the account it signs in.
struct TokenRecord {
  std::string token_hash;
  UserId user_id = 0;
  std::int64_t created_at_ms = 0;
};

// How long the store keeps what only serves retries and stale devices; used by purge_expired.
struct RetentionPolicy {
  std::int64_t tombstone_ms = 90LL * 24 * 3600 * 1000;  // deleted records kept as tombstones
  std::int64_t change_id_ms = 30LL * 24 * 3600 * 1000;  // answers kept for repeated change ids
};

// What one purge_expired call removed.
struct PurgeReport {
  std::int64_t login_codes = 0;
  std::int64_t rate_limit_windows = 0;
  std::int64_t tombstones = 0;
  std::int64_t change_ids = 0;
};

// Bounds of one pull page. A page holds at least one row (when any remains) even if that row alone
// exceeds max_bytes; otherwise it stops before the record text would pass max_bytes.
struct PullLimits {
  std::size_t max_records = 500;
  std::size_t max_bytes = 8 * 1024 * 1024;
};

class Store {
 public:
  virtual ~Store() = default;

  // --- Accounts.

  // Returns the account of `email` (lower-cased ASCII by the store; the caller has validated it),
  // creating it with created_at_ms = now_ms when there is none. Two calls racing for the same new
  // address, also from different server instances, get the same account.
  virtual Result<User> find_or_create_user(std::string_view email, std::int64_t now_ms) = 0;

  // The account with this id, or nullopt.
  virtual Result<std::optional<User>> find_user(UserId id) = 0;

  // The account of this address (lower-cased by the store), or nullopt.
  virtual Result<std::optional<User>> find_user_by_email(std::string_view email) = 0;

  // --- One-time codes, one per address.

  // Stores `code` for code.email (lower-cased by the store), replacing any earlier code of it.
  virtual Status put_login_code(const LoginCode& code) = 0;

  // The pending code of `email`, or nullopt. Expired codes may still be returned until purged:
  // the caller compares expires_at_ms with its clock.
  virtual Result<std::optional<LoginCode>> find_login_code(std::string_view email) = 0;

  // Atomically takes one attempt from the code of `email` when it has any left, and returns the
  // attempts left afterwards; nullopt when there is no code or none was left. Spend the attempt
  // before comparing hashes, so that parallel guesses on several instances cannot exceed the limit.
  virtual Result<std::optional<int>> decrement_login_code_attempts(std::string_view email) = 0;

  // Deletes the code of `email` if its hash is still `code_hash`; true when this call deleted it.
  // Only the caller that gets true may sign the user in: this makes a code single-use even when
  // two requests present it at once.
  virtual Result<bool> delete_login_code(std::string_view email, std::string_view code_hash) = 0;

  // --- Bearer tokens.

  // Stores a new token hash; fails with kInvalidArgument when the hash is already stored.
  virtual Status put_token(const TokenRecord& token) = 0;

  // The token stored under this hash, or nullopt (unknown or revoked).
  virtual Result<std::optional<TokenRecord>> find_token(std::string_view token_hash) = 0;

  // Revokes one token; true when it existed.
  virtual Result<bool> revoke_token(std::string_view token_hash) = 0;

  // Revokes every token of the user; returns how many there were.
  virtual Result<std::int64_t> revoke_all_tokens(UserId user) = 0;

  // --- Rate limits.

  // Counts one hit of `key` in the fixed window of `window_ms` that holds now_ms and returns the
  // count of that window including this hit. Atomic across threads and server instances (one row
  // per key and window start). Requires window_ms > 0.
  virtual Result<std::int64_t> hit_rate_limit(std::string_view key, std::int64_t window_ms,
                                              std::int64_t now_ms) = 0;

  // --- Synchronisation (rules in sync/merge.h, wire format in PROTOCOL-sync.md).

  // Applies the valid entries of `request` to the user's records in one transaction, in order,
  // under the merge rules, and gives one result per entry (rejected entries keep their rejection;
  // a change id seen before gives the earlier answer with duplicate = true and changes nothing).
  // Nothing is visible to pulls, and nothing is reported, before the transaction has committed;
  // on any error nothing of the push is kept. now_ms caps device clocks and dates tombstones.
  virtual Result<sync::PushResult> push(UserId user, const sync::PushRequest& request,
                                        std::int64_t now_ms) = 0;

  // The user's records and tombstones whose revision is above `since`, in ascending revision,
  // bounded by `limits`. since = 0 asks for everything. A cursor the store cannot serve completely
  // (0 < since < floor, or since > the user's revision) gives a page with resync set.
  virtual Result<sync::PullPage> pull(UserId user, sync::Revision since,
                                      const PullLimits& limits) = 0;

  // --- Maintenance and health.

  // Removes expired login codes and rate-limit windows, tombstones older than the policy (raising
  // each user's floor to the highest revision removed) and old change-id answers.
  virtual Result<PurgeReport> purge_expired(std::int64_t now_ms, const RetentionPolicy& policy) = 0;

  // Succeeds when the database answers a trivial query.
  virtual Status health() = 0;
};

// Opens the store named by `url`:
//   "sqlite:/path/to/file.db" (or "sqlite::memory:" for a private in-memory database)
//   "postgresql://..." or "postgres://..." (a libpq connection URI)
// Creates the schema on first use. Fails with kInvalidArgument for another scheme and with
// kUnavailable when the database cannot be opened.
Result<std::unique_ptr<Store>> open_store(const std::string& url);

}  // namespace tarnwick::store
