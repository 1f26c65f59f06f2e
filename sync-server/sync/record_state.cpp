// Stored text forms of a record's merge state and of a change's answer.
#include "sync/record_state.h"

#include <utility>

namespace tarnwick::sync {
namespace {

using nlohmann::json;

// Stamps are stored as a three-element array in the field order revision, at_ms, device, so {5,
// 1700, "A"} becomes [5,1700,"A"]; stamp_from reads that same order back.
json stamp_json(const Stamp& stamp) { return json::array({stamp.revision, stamp.at_ms, stamp.device}); }

std::optional<Stamp> stamp_from(const json& value) {
  // Any other shape yields nullopt, which decode_state passes on as a corrupt row: a wrong count,
  // a non-integer revision or time, or a device that is not text.
  if (!value.is_array() || value.size() != 3 || !value[0].is_number_integer() ||
      !value[1].is_number_integer() || !value[2].is_string()) {
    return std::nullopt;
  }
  return Stamp{value[0].get<Revision>(), value[1].get<std::int64_t>(), value[2].get<std::string>()};
}

const char* status_code(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::kApplied: return "a";
    case ChangeStatus::kMerged: return "m";
    case ChangeStatus::kIgnored: return "i";
    case ChangeStatus::kRejected: return "r";
  }
  // Reached only for a value outside the four enumerators; such a status is stored as ignored.
  return "i";
}

}  // namespace

std::string encode_clocks(const RecordState& state) {
  json out = json::object();
  // A tombstone stores only its delete stamp under "d" and drops any field clocks. A live record
  // stores every path's stamp under "f", giving {"f":{}} when clocks is empty.
  if (state.deleted) {
    out["d"] = stamp_json(state.delete_stamp);
  } else {
    json fields = json::object();
    for (const auto& [path, stamp] : state.clocks) fields[path] = stamp_json(stamp);
    out["f"] = std::move(fields);
  }
  return out.dump();
}

std::optional<RecordState> decode_state(std::string_view fields_json, std::string_view clocks_json,
                                        bool deleted, std::int64_t deleted_at_ms,
                                        Revision revision) {
  RecordState state;
  state.exists = true;
  state.deleted = deleted;
  state.deleted_at_ms = deleted_at_ms;
  state.revision = revision;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object, so a broken clock text becomes nullopt instead of a throw.
  json clocks = json::parse(clocks_json, nullptr, /*allow_exceptions=*/false);
  if (!clocks.is_object()) return std::nullopt;
  if (deleted) {
    auto stamp = clocks.contains("d") ? stamp_from(clocks["d"]) : std::nullopt;
    if (!stamp) return std::nullopt;
    state.delete_stamp = std::move(*stamp);
    // A tombstone returns before the fields text is parsed, so its fields stay the default empty
    // object whatever that text holds.
    return state;
  }
  if (!clocks.contains("f") || !clocks["f"].is_object()) return std::nullopt;
  for (const auto& [path, value] : clocks["f"].items()) {
    auto stamp = stamp_from(value);
    if (!stamp) return std::nullopt;
    // One bad stamp refuses the whole state rather than dropping just that path.
    state.clocks.emplace(path, std::move(*stamp));
  }
  state.fields = json::parse(fields_json, nullptr, /*allow_exceptions=*/false);
  if (!state.fields.is_object()) return std::nullopt;
  return state;
}

std::string encode_result(const ChangeResult& result) {
  // Only the status letter and revision are kept; a rejection's code and message are added only
  // for a rejected change.
  json out = {{"s", status_code(result.status)}, {"r", result.revision}};
  if (result.status == ChangeStatus::kRejected) {
    out["c"] = result.rejection.code;
    out["m"] = result.rejection.message;
  }
  return out.dump();
}

std::optional<ChangeResult> decode_result(std::string_view text) {
  json in = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!in.is_object() || !in.contains("s") || !in["s"].is_string() || !in.contains("r") ||
      !in["r"].is_number_integer()) {
    return std::nullopt;
  }
  ChangeResult result;
  const std::string code = in["s"].get<std::string>();
  // An unknown status letter makes the whole text unreadable rather than falling back to some
  // status.
  if (code == "a") result.status = ChangeStatus::kApplied;
  else if (code == "m") result.status = ChangeStatus::kMerged;
  else if (code == "i") result.status = ChangeStatus::kIgnored;
  else if (code == "r") result.status = ChangeStatus::kRejected;
  else return std::nullopt;
  result.revision = in["r"].get<Revision>();
  if (result.status == ChangeStatus::kRejected) {
    // value() with a default lets a rejected answer lacking "c" or "m" still decode, with an empty
    // code or message.
    result.rejection.code = in.value("c", "");
    result.rejection.message = in.value("m", "");
  }
  return result;
}

}  // namespace tarnwick::sync
