// Parsing of push bodies and pull parameters, and the JSON of the answers.
#include "sync/protocol.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "sync/utf8.h"
#include "sync/validate.h"

namespace tarnwick::sync {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kTables = {"notebooks", "notes",  "contents",
                                                     "contents_data", "images", "audios"};

// An optional non-negative integer member; `fallback` when absent.
std::optional<std::int64_t> non_negative(const json& entry, const char* name, std::int64_t fallback) {
  auto it = entry.find(name);
  if (it == entry.end() || it->is_null()) return fallback;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::int64_t>();
  return std::nullopt;
}

// Checks run in a fixed order (shape, field names, "id", values, size) and the first failure is
// returned. A record that is both too large and holds a bad value is therefore reported by its
// value.
std::optional<Rejection> check_put_record(const json& record, const std::string& id) {
  if (!record.is_object()) return Rejection{"INVALID_RECORD", "\"record\" must be a JSON object"};
  for (const auto& [key, value] : record.items()) {
    // A name is refused if it is empty, holds a dot, or runs past kMaxPathSegmentLength code
    // points. Update paths split on dots, as in "data.register" to {"data", "register"}, so a
    // dotted name could never be reached as one segment.
    if (key.empty() || key.find('.') != std::string::npos || code_point_count(key) > kMaxPathSegmentLength) {
      return Rejection{"INVALID_RECORD", "field names must be 1 to " +
                                             std::to_string(kMaxPathSegmentLength) +
                                             " characters without '.'"};
    }
  }
  // An absent "id" is allowed. A present one must be text equal to the change's id: {"id":"other"}
  // under a change with id "i1" is refused.
  if (auto it = record.find("id"); it != record.end() && (!it->is_string() || *it != id)) {
    return Rejection{"INVALID_RECORD", "the record's \"id\" differs from the change's \"id\""};
  }
  if (auto bad = check_record_values(record)) return bad;
  // The size is measured on the compact dump, so whitespace in the pushed body does not count
  // against kMaxRecordBytes.
  if (record.dump().size() > kMaxRecordBytes) {
    return Rejection{"RECORD_TOO_LARGE", "a record may take at most " +
                                             std::to_string(kMaxRecordBytes) + " bytes of JSON"};
  }
  return std::nullopt;
}

// Failures never leave this function as a Rejection. Each one is stored in the returned PushEntry
// with valid false, so one bad change cannot sink the push. Fields are checked in a fixed order,
// and the first failing one decides the error code.
PushEntry parse_entry(const json& entry) {
  PushEntry out;
  // Captures `out` by reference and returns a copy of it, so a change_id read before the failure
  // is still in the returned entry and can be echoed.
  auto refuse = [&out](std::string code, std::string message) {
    out.valid = false;
    out.rejection = {std::move(code), std::move(message)};
    return out;
  };
  if (!entry.is_object()) return refuse("INVALID_CHANGE", "a change must be a JSON object");
  // Echoed in the answer even when invalid, so cut where a character ends: the answer must stay UTF-8.
  if (auto it = entry.find("change_id"); it != entry.end() && it->is_string()) {
    out.change_id = cut_at_character(it->get_ref<const std::string&>(), kMaxIdLength);
  }
  // The check runs on the raw member, not on the cut copy. A 201-character change_id is still
  // refused even though its echo holds only the first kMaxIdLength characters.
  if (!is_valid_key_text(entry.value("change_id", json()))) {
    return refuse("INVALID_CHANGE_ID", "\"change_id\" must be text of 1 to " +
                                           std::to_string(kMaxIdLength) +
                                           " characters without control characters");
  }
  Change& change = out.change;
  change.change_id = out.change_id;

  // value() yields null when "op" is absent. Null, a number or any other text compares unequal to
  // all three names and ends in INVALID_OP.
  const json op = entry.value("op", json());
  if (op == "put") change.op = ChangeOp::kPut;
  else if (op == "update") change.op = ChangeOp::kUpdate;
  else if (op == "delete") change.op = ChangeOp::kDelete;
  else return refuse("INVALID_OP", "\"op\" must be \"put\", \"update\" or \"delete\"");

  const json table = entry.value("table", json());
  if (!table.is_string() || !is_sync_table(table.get_ref<const std::string&>())) {
    return refuse("UNKNOWN_TABLE", "\"table\" must name one of the six synchronised tables");
  }
  change.table = table.get<std::string>();

  const json id = entry.value("id", json());
  if (!is_valid_key_text(id)) {
    return refuse("INVALID_ID", "\"id\" must be text of 1 to " + std::to_string(kMaxIdLength) +
                                    " characters without control characters");
  }
  change.id = id.get<std::string>();

  // An absent or null base_revision or "at" defaults to 0. Only a value that is present but not a
  // non-negative integer is refused.
  auto base = non_negative(entry, "base_revision", 0);
  if (!base) return refuse("INVALID_REVISION", "\"base_revision\" must be a non-negative integer");
  change.base_revision = *base;
  auto at = non_negative(entry, "at", 0);
  if (!at) return refuse("INVALID_TIME", "\"at\" must be a non-negative integer (milliseconds)");
  change.at_ms = *at;

  // A delete needs nothing past "id". Any "record" or "fields" it carries is ignored.
  if (change.op == ChangeOp::kPut) {
    auto it = entry.find("record");
    if (it == entry.end()) return refuse("INVALID_RECORD", "a put needs \"record\"");
    if (auto bad = check_put_record(*it, change.id)) return refuse(bad->code, bad->message);
    change.record = *it;
  } else if (change.op == ChangeOp::kUpdate) {
    auto it = entry.find("fields");
    // Absent, null, an array and {} are all refused, so an update always writes at least one path.
    if (it == entry.end() || !it->is_object() || it->empty()) {
      return refuse("INVALID_RECORD", "an update needs \"fields\", a non-empty object of paths");
    }
    // nlohmann::json keeps object members sorted by key, so the writes follow that order, not the
    // order sent. The first bad path or value ends the whole change.
    for (const auto& [dotted, value] : it->items()) {
      auto path = parse_field_path(dotted);
      if (auto* bad = std::get_if<Rejection>(&path)) return refuse(bad->code, bad->message);
      if (auto bad = check_record_values(value)) return refuse(bad->code, bad->message);
      change.writes.push_back({std::get<std::vector<std::string>>(std::move(path)), value});
    }
    // The size bound covers the whole "fields" object and is checked only after every path has
    // passed.
    if (it->dump().size() > kMaxRecordBytes) {
      return refuse("RECORD_TOO_LARGE", "an update may take at most " +
                                            std::to_string(kMaxRecordBytes) + " bytes of JSON");
    }
  }
  out.valid = true;
  return out;
}

// from_chars accepts only decimal digits here: "-1" fails outright, and "1e3" stops at 'e' and
// fails the end check. "99999999999999999999" overflows std::uint64_t and reports an error.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Every text written back passed the parser's UTF-8 check or was cut at a character boundary;
// should one slip through anyway, the answer gets U+FFFD in its place rather than failing after a
// commit.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Quotes and escapes text as a JSON string literal, so an id i"1 is written as "i\"1".
std::string json_text(std::string_view text) { return dump(json(text)); }

}  // namespace

bool is_sync_table(std::string_view table) {
  for (auto known : kTables) {
    if (known == table) return true;
  }
  return false;
}

// Nesting is measured on the raw text before parsing, so a body of 200 '[' is refused without the
// parser descending into it. Brackets inside strings do not count.
std::variant<PushRequest, Rejection> parse_push_request(std::string_view body) {
  if (!nesting_within(body, kMaxJsonNesting)) {
    return Rejection{"INVALID_JSON", "the body is nested deeper than " +
                                         std::to_string(kMaxJsonNesting) + " levels"};
  }
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Rejection{"INVALID_JSON", "the body is not valid JSON"};
  if (!parsed.is_object()) return Rejection{"INVALID_REQUEST", "the body must be a JSON object"};
  PushRequest request;
  const json device = parsed.value("device_id", json());
  if (!is_valid_key_text(device)) {
    return Rejection{"INVALID_DEVICE_ID", "\"device_id\" must be text of 1 to " +
                                              std::to_string(kMaxIdLength) + " characters"};
  }
  request.device_id = device.get<std::string>();
  auto changes = parsed.find("changes");
  if (changes == parsed.end() || !changes->is_array()) {
    return Rejection{"INVALID_REQUEST", "\"changes\" must be an array"};
  }
  // The count is checked before any entry is parsed, so 1001 changes are refused even if each
  // would be valid.
  if (changes->size() > kMaxChangesPerPush) {
    return Rejection{"TOO_MANY_CHANGES", "a push may hold at most " +
                                             std::to_string(kMaxChangesPerPush) + " changes"};
  }
  request.entries.reserve(changes->size());
  // Entries keep the order and count of "changes", including invalid ones, so a result can be
  // matched to its change by index.
  for (const auto& entry : *changes) request.entries.push_back(parse_entry(entry));
  return request;
}

// An empty view keeps the default. "0" and "999999" as limit are clamped to 1 and kMaxPullLimit
// rather than refused.
std::variant<PullQuery, Rejection> parse_pull_query(std::string_view since, std::string_view limit) {
  PullQuery query;
  if (!since.empty()) {
    auto value = decimal(since);
    // The value is parsed as unsigned 64-bit and then narrowed to Revision. Anything above the
    // largest Revision is refused so the cast cannot wrap.
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<Revision>::max())) {
      return Rejection{"INVALID_CURSOR", "\"since\" must be a revision (a non-negative integer)"};
    }
    query.since = static_cast<Revision>(*value);
  }
  if (!limit.empty()) {
    auto value = decimal(limit);
    if (!value) return Rejection{"INVALID_LIMIT", "\"limit\" must be a positive integer"};
    query.limit = static_cast<std::size_t>(std::clamp<std::uint64_t>(*value, 1, kMaxPullLimit));
  }
  return query;
}

std::string_view change_status_name(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::kApplied: return "applied";
    case ChangeStatus::kMerged: return "merged";
    case ChangeStatus::kIgnored: return "ignored";
    case ChangeStatus::kRejected: return "rejected";
  }
  // Reached only when `status` holds a value outside the four enumerators.
  return "ignored";
}

// Three optional members are added only when needed: "duplicate" only when true, "record_revision"
// only when above 0, and "error" only for rejected entries. An applied, non-duplicate entry
// therefore carries exactly change_id, status and revision.
std::string push_response_json(const PushResult& result) {
  json results = json::array();
  for (const auto& item : result.results) {
    json entry = {{"change_id", item.change_id},
                  {"status", change_status_name(item.status)},
                  {"revision", item.revision}};
    if (item.duplicate) entry["duplicate"] = true;
    if (item.record_revision > 0) entry["record_revision"] = item.record_revision;
    if (item.status == ChangeStatus::kRejected) {
      entry["error"] = {{"code", item.rejection.code}, {"message", item.rejection.message}};
    }
    results.push_back(std::move(entry));
  }
  return dump(json{{"revision", result.revision}, {"results", std::move(results)}});
}

int pull_http_status(const PullPage& page) { return page.resync == ResyncReason::kNone ? 200 : 410; }

std::string pull_response_json(const PullPage& page) {
  // Any reason other than kCursorTooOld is written as cursor_ahead. The 410 body carries the
  // account revision and floor so the client can decide how to resync.
  if (page.resync != ResyncReason::kNone) {
    const bool too_old = page.resync == ResyncReason::kCursorTooOld;
    json body = {{"error",
                  {{"code", "RESYNC"},
                   {"message", too_old ? "The cursor is older than the changes this server keeps."
                                       : "The cursor is newer than this account's revision."},
                   {"params",
                    {{"reason", too_old ? "cursor_too_old" : "cursor_ahead"},
                     {"revision", page.revision},
                     {"floor", page.floor}}}}}};
    return dump(body);
  }
  // Capacity estimate for the records list: a base of 128 plus, per record, its stored text, its
  // id and 64 bytes for the fixed member names and numbers.
  std::size_t size = 128;
  for (const auto& record : page.records) size += record.record_json.size() + record.id.size() + 64;
  std::string records = "[";
  std::string deleted = "[";
  records.reserve(size);
  for (const auto& record : page.records) {
    // Tombstones go to "deleted" and carry no "record" member.
    std::string& list = record.deleted ? deleted : records;
    // Each list starts as "[", so a size above 1 means an element is already written and needs a
    // comma first.
    if (list.size() > 1) list += ',';
    list += "{\"table\":";
    list += json_text(record.table);
    list += ",\"id\":";
    list += json_text(record.id);
    list += ",\"revision\":";
    list += std::to_string(record.revision);
    if (!record.deleted) {
      list += ",\"record\":";
      // Stored JSON is appended without re-parsing. Table and id, which come from strings, still
      // go through json_text for escaping.
      list += record.record_json;
    }
    list += '}';
  }
  records += ']';
  deleted += ']';
  std::string out = "{\"revision\":" + std::to_string(page.revision) +
                    ",\"floor\":" + std::to_string(page.floor) +
                    ",\"cursor\":" + std::to_string(page.cursor) +
                    ",\"more\":" + (page.more ? "true" : "false") + ",\"records\":";
  out.reserve(out.size() + records.size() + deleted.size() + 16);
  out += records;
  out += ",\"deleted\":";
  out += deleted;
  out += '}';
  return out;
}

std::string error_json(const Rejection& rejection) {
  return dump(json{{"error", {{"code", rejection.code}, {"message", rejection.message}, {"params", json::object()}}}});
}

}  // namespace tarnwick::sync
