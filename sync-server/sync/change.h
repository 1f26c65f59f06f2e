// The values of one synchronisation exchange: a change a device pushes, the result the server gives
// for it, and a record or tombstone a device pulls. Plain data shared by the merge rules (merge.h),
// the JSON codec (protocol.h) and the storage interface (store/store.h); nothing here does I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::sync {

// The server-assigned, per-user revision: 0 is "nothing yet"; every change that alters a record
// takes the next number of its user, so each record row carries a distinct revision.
using Revision = std::int64_t;

enum class ChangeOp { kPut, kUpdate, kDelete };

// One field-path write of an update: `path` is the dotted path split at the dots ("data.register"
// → {"data", "register"}); `value` replaces whatever is stored there.
struct FieldWrite {
  std::vector<std::string> path;
  nlohmann::json value;
};

// A validated change of one record. Built only by protocol.h's parser (or tests), which guarantees:
// a known table, a sane id, a non-empty change id, a record object for kPut, at least one write of
// a valid path for kUpdate.
struct Change {
  std::string change_id;           // the device's id for this change, unique per user for ever
  ChangeOp op = ChangeOp::kPut;
  std::string table;               // one of the six tables
  std::string id;                  // the record's key
  Revision base_revision = 0;      // revision of the device's copy when it made the change; 0: none
  std::int64_t at_ms = 0;          // the device's clock when the change was made; 0: unknown age
  nlohmann::json record;           // kPut: the whole record (a JSON object, `id` equal to `id`)
  std::vector<FieldWrite> writes;  // kUpdate: the field writes, applied in order
};

// Why a change was refused; `code` is one of the codes listed in PROTOCOL-sync.md.
struct Rejection {
  std::string code;
  std::string message;
};

// One entry of a push as parsed: either a valid change or the reason it was refused. The change id
// is kept in both cases (it may be empty when the entry had none).
struct PushEntry {
  std::string change_id;
  bool valid = false;
  Change change;        // meaningful when valid
  Rejection rejection;  // meaningful when !valid
};

// A parsed push request: the device that sends it and its entries in the order sent.
struct PushRequest {
  std::string device_id;
  std::vector<PushEntry> entries;
};

enum class ChangeStatus {
  kApplied,   // every part of the change took effect
  kMerged,    // the record changed, but the server kept newer values for some or all fields
  kIgnored,   // nothing changed: the record is deleted or unknown (see PROTOCOL-sync.md)
  kRejected,  // the change is invalid and will be refused every time
};

// The answer for one entry of a push, in the entry's position.
struct ChangeResult {
  std::string change_id;
  ChangeStatus status = ChangeStatus::kIgnored;
  Revision revision = 0;    // the revision the record took; 0 when nothing changed
  bool duplicate = false;   // the change id was seen before: this is the earlier answer
  Rejection rejection;      // meaningful when status == kRejected
  // With duplicate: the revision the server's copy of the record (live or tombstone) holds after
  // this push, which is newer than any cursor of the device, so that its next pull brings that copy;
  // 0 when the server holds no row of the key. Not part of the stored answer.
  Revision record_revision = 0;
};

// The answer to a whole push.
struct PushResult {
  std::vector<ChangeResult> results;  // one per entry, same order
  Revision revision = 0;              // the user's revision after the push
};

// A record or tombstone as a pull delivers it. `record_json` is the stored JSON text of the record
// (empty for a tombstone), passed through without being parsed again.
struct PulledRecord {
  std::string table;
  std::string id;
  Revision revision = 0;
  bool deleted = false;
  std::string record_json;
};

enum class ResyncReason {
  kNone,
  kCursorTooOld,  // tombstones after the cursor were purged: the delta cannot be complete
  kCursorAhead,   // the cursor is past the user's revision (server restored from a backup, or a
                  // cursor of another account)
};

// One page of a pull. When resync != kNone, only `revision` and `floor` are meaningful.
struct PullPage {
  ResyncReason resync = ResyncReason::kNone;
  std::vector<PulledRecord> records;  // live records and tombstones, in ascending revision
  Revision cursor = 0;                // pass as `since` for the next page
  bool more = false;                  // rows after `cursor` remain
  Revision revision = 0;              // the user's current revision
  Revision floor = 0;                 // cursors below this (except 0) get a resync answer
};

}  // namespace tarnwick::sync
