// The merge rules: how one change (put, field-path update, delete) alters a record as the server
// keeps it. Pure and deterministic; the store runs apply_change inside its push transaction, one
// change after the other. The rules and the reasons for them are written out in PROTOCOL-sync.md.
#pragma once

#include <cstdint>
#include <string>

#include "sync/change.h"
#include "sync/record_state.h"

namespace tarnwick::sync {

// What the server knows when it applies a change.
struct ApplyContext {
  std::string device;          // the pushing device's id
  Revision next_revision = 0;  // the revision the record takes if the change alters it
  std::int64_t now_ms = 0;     // the server's clock; device clocks are capped at it
};

struct ApplyOutcome {
  ChangeStatus status = ChangeStatus::kIgnored;
  bool changed = false;  // the row must be written back with revision = next_revision
};

// Applies `change` to `state` (of the change's table and id; exists = false when no row is
// stored). Requires a change as the protocol parser builds it. On changed, `state` holds the new
// row, with revision = context.next_revision; otherwise `state` is left as it was.
ApplyOutcome apply_change(RecordState& state, const Change& change, const ApplyContext& context);

// True when a write stamped `incoming`, made by a device that had received the record at
// `base_revision`, takes the place of a value stamped `current`: the device had seen that value
// (base_revision >= its revision, or the same device wrote it), or the incoming clock is later.
// Equal clocks keep the current value.
bool write_wins(const Stamp& incoming, Revision base_revision, const Stamp& current);

}  // namespace tarnwick::sync
