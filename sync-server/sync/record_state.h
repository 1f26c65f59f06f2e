// A record as the server keeps it: its fields, the stamp of the last write of every field path, and
// for a deleted record the stamp of the delete. Also the stored text form of that state and of a
// change's answer (kept for repeated change ids). Pure; the stores only move these texts around.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sync/change.h"

namespace tarnwick::sync {

// Who wrote a value and when: the revision the write took, the writing device's clock (capped at
// the server's clock when it arrived) and the device id.
struct Stamp {
  Revision revision = 0;
  std::int64_t at_ms = 0;
  std::string device;

  bool operator==(const Stamp&) const = default;
};

// Field path ("data.register") → stamp of the last write that set or removed it.
using Clocks = std::map<std::string, Stamp>;

struct RecordState {
  bool exists = false;   // a row is stored, live or tombstone
  bool deleted = false;  // the row is a tombstone: no fields, no clocks
  nlohmann::json fields = nlohmann::json::object();
  Clocks clocks;
  Stamp delete_stamp;            // meaningful when deleted
  std::int64_t deleted_at_ms = 0;  // the server's clock at the delete; tombstones age from it
  Revision revision = 0;           // revision of the last change that altered the row
};

// The clock text stored beside a record: {"f":{path:[rev,at,device],...}} for a live record,
// {"d":[rev,at,device]} for a tombstone.
std::string encode_clocks(const RecordState& state);

// Rebuilds a state from its stored parts (fields text empty for a tombstone). nullopt when the
// texts are not what encode_clocks and a record's JSON text look like (corrupt row).
std::optional<RecordState> decode_state(std::string_view fields_json, std::string_view clocks_json,
                                        bool deleted, std::int64_t deleted_at_ms,
                                        Revision revision);

// The stored form of a change's answer, and back (nullopt for a text that is not one). The change
// id and the duplicate flag are not part of it.
std::string encode_result(const ChangeResult& result);
std::optional<ChangeResult> decode_result(std::string_view text);

}  // namespace tarnwick::sync
