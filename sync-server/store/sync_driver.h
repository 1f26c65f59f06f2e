// The part of push and pull that every backend shares: the order of the steps, idempotency by
// change id, the merge rules, revisions and page bounds. A backend supplies the few reads and
// writes below, run inside the transaction it has opened; the driver never commits.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.h"
#include "store/store.h"
#include "sync/change.h"
#include "sync/record_state.h"

namespace tarnwick::store {

// The per-user counters of synchronisation.
struct UserSyncState {
  sync::Revision revision = 0;
  sync::Revision floor = 0;
};

// Identifies a record of a user: (table, id).
using RecordKey = std::pair<std::string, std::string>;

// A record to write back, with the state it ends the push in.
struct RecordWrite {
  const RecordKey* key;
  const sync::RecordState* state;
};

// The reads and writes a push needs, all inside one open write transaction. Each works on a whole
// batch, so that a backend across a network needs a handful of round trips per push.
class PushSession {
 public:
  virtual ~PushSession() = default;
  // Reads the user's counters and holds a lock on them until the transaction ends, so that no
  // other push of the same user (on any instance) runs at the same time. nullopt: no such user.
  virtual Result<std::optional<UserSyncState>> lock_user(UserId user) = 0;
  // The stored answers of those of `change_ids` that were seen before, by change id.
  virtual Result<std::map<std::string, std::string>> find_change_results(
      UserId user, const std::vector<std::string>& change_ids) = 0;
  // The stored rows of those of `keys` that exist (live or tombstone).
  virtual Result<std::map<RecordKey, sync::RecordState>> load_records(UserId user,
                                                                      const std::vector<RecordKey>& keys) = 0;
  // Inserts or replaces each row (keys distinct; states with exists and revision set).
  virtual Status save_records(UserId user, const std::vector<RecordWrite>& writes) = 0;
  // Stores the answers (change id, encoded answer) of newly applied changes.
  virtual Status save_change_results(UserId user,
                                     const std::vector<std::pair<std::string, std::string>>& results,
                                     std::int64_t now_ms) = 0;
  virtual Status set_user_revision(UserId user, sync::Revision revision) = 0;
};

// Runs a whole push through `session`. Any error leaves the caller to roll back.
Result<sync::PushResult> run_push(PushSession& session, UserId user,
                                  const sync::PushRequest& request, std::int64_t now_ms);

// One row of a pull scan before its text is read: revision and size of the stored record text.
struct RowSize {
  sync::Revision revision = 0;
  std::int64_t size = 0;
};

// The reads a pull needs, inside one read transaction with a single snapshot.
class PullSession {
 public:
  virtual ~PullSession() = default;
  virtual Result<std::optional<UserSyncState>> read_user(UserId user) = 0;
  // Revisions and sizes of the first `count` rows with revision > since, ascending.
  virtual Result<std::vector<RowSize>> scan_sizes(UserId user, sync::Revision since,
                                                  std::size_t count) = 0;
  // The rows with since < revision <= upto, ascending.
  virtual Result<std::vector<sync::PulledRecord>> load_rows(UserId user, sync::Revision since,
                                                           sync::Revision upto) = 0;
};

// Runs a whole pull through `session`. Fails with kInvalidArgument for an unknown user.
Result<sync::PullPage> run_pull(PullSession& session, UserId user, sync::Revision since,
                                const PullLimits& limits);

}  // namespace tarnwick::store
