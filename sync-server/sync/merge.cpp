// The merge rules: field-path writes with per-path stamps, whole-record puts as writes of every
// top-level field, deletes that leave a tombstone which later stale writes cannot undo.
#include "sync/merge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::sync {
namespace {

using nlohmann::json;
using Path = std::vector<std::string>;

std::string join_path(const Path& path, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '.';
    out += path[i];
  }
  return out;
}

bool is_below(const std::string& candidate, const std::string& path) {
  return candidate.size() > path.size() && candidate.compare(0, path.size(), path) == 0 &&
         candidate[path.size()] == '.';
}

Path split_path(const std::string& dotted) {
  Path out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = dotted.find('.', start);
    out.push_back(dotted.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

const json* value_at(const json& doc, const Path& path) {
  const json* node = &doc;
  for (const auto& segment : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(segment);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// Sets the value at `path`; an intermediate that is missing or not an object becomes an object,
// as a key-path update does in the device's database.
void set_at(json& doc, const Path& path, json value) {
  json* node = &doc;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    json& child = (*node)[path[i]];
    if (!child.is_object()) child = json::object();
    node = &child;
  }
  (*node)[path.back()] = std::move(value);
}

void remove_at(json& doc, const Path& path) {
  json* node = &doc;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_object()) return;
    auto it = node->find(path[i]);
    if (it == node->end()) return;
    node = &*it;
  }
  if (node->is_object()) node->erase(path.back());
}

enum class WriteOutcome { kWon, kPartlyKept, kLost };

// One write of `path` (a value, or its removal when `value` is empty) under the stamp rules.
// The write loses when the path or one of its ancestors holds a value it may not replace. When it
// wins, newer values written below the path are put back on top of it, so a later concurrent
// "data.register" survives an older write of the whole "data".
WriteOutcome write_path(RecordState& state, const Path& path, const std::optional<json>& value,
                        const Stamp& stamp, Revision base) {
  // Writing what is already there changes nothing, not even the stamps: equal data takes no
  // revision, and other devices do not download it again.
  const json* current = value_at(state.fields, path);
  if (value ? (current && *current == *value) : current == nullptr) return WriteOutcome::kWon;
  for (std::size_t depth = 1; depth <= path.size(); ++depth) {
    auto it = state.clocks.find(join_path(path, depth));
    if (it != state.clocks.end() && !write_wins(stamp, base, it->second)) return WriteOutcome::kLost;
  }
  const std::string dotted = join_path(path, path.size());

  struct Survivor {
    Path path;
    std::optional<json> value;
    Stamp stamp;
  };
  std::vector<Survivor> survivors;
  for (auto it = state.clocks.upper_bound(dotted); it != state.clocks.end();) {
    if (!is_below(it->first, dotted)) {
      // Paths below `dotted` sort right after it, but "a.b" and "a.b.c" may be separated by "a.b-x".
      if (it->first.compare(0, dotted.size(), dotted) != 0) break;
      ++it;
      continue;
    }
    if (!write_wins(stamp, base, it->second)) {
      Path below = split_path(it->first);
      const json* kept = value_at(state.fields, below);
      survivors.push_back({std::move(below), kept ? std::optional<json>(*kept) : std::nullopt,
                           it->second});
    }
    it = state.clocks.erase(it);
  }

  if (value) set_at(state.fields, path, *value);
  else remove_at(state.fields, path);
  state.clocks[dotted] = stamp;

  // Shallow paths first, so that a deeper survivor lands inside what a shallower one put back.
  std::sort(survivors.begin(), survivors.end(),
            [](const Survivor& a, const Survivor& b) { return a.path.size() < b.path.size(); });
  for (auto& survivor : survivors) {
    if (survivor.value) set_at(state.fields, survivor.path, std::move(*survivor.value));
    else remove_at(state.fields, survivor.path);
    state.clocks[join_path(survivor.path, survivor.path.size())] = std::move(survivor.stamp);
  }
  return survivors.empty() ? WriteOutcome::kWon : WriteOutcome::kPartlyKept;
}

// The device saw `current` when it made its change: removals and re-creations need that much.
bool has_seen(const Stamp& incoming, Revision base, const Stamp& current) {
  return base >= current.revision || (!incoming.device.empty() && incoming.device == current.device);
}

void make_fresh(RecordState& state, const Change& change, const Stamp& stamp) {
  state.deleted = false;
  state.delete_stamp = {};
  state.deleted_at_ms = 0;
  state.fields = change.record;
  state.fields["id"] = change.id;
  state.clocks.clear();
  for (const auto& [key, unused] : state.fields.items()) state.clocks[key] = stamp;
}

// The key field always holds the record's id. Rows written before field paths below "id" were
// refused may hold an object there, with stamps below it; a put repairs them.
void restore_key(RecordState& state, const std::string& id) {
  if (state.fields["id"] != id) state.fields["id"] = id;
  std::erase_if(state.clocks, [](const auto& entry) { return is_below(entry.first, "id"); });
}

// A put or update of a live record. A change that lost somewhere also counts as a change of the
// row: the new revision sends the server's values back to the device that pushed it.
ApplyOutcome live_outcome(const RecordState& before, const RecordState& after, bool all_won) {
  if (!all_won) return {ChangeStatus::kMerged, true};
  return {ChangeStatus::kApplied, after.fields != before.fields || after.clocks != before.clocks};
}

ApplyOutcome apply_put(const RecordState& before, RecordState& state, const Change& change,
                       const Stamp& stamp) {
  if (!state.exists) {
    // A device that had received this record, which the server no longer has, holds a copy of a
    // record deleted long ago (its tombstone purged): that copy must not come back.
    if (change.base_revision > 0) return {ChangeStatus::kIgnored, false};
    make_fresh(state, change, stamp);
    return {ChangeStatus::kApplied, true};
  }
  if (state.deleted) {
    if (has_seen(stamp, change.base_revision, state.delete_stamp)) {
      make_fresh(state, change, stamp);
      return {ChangeStatus::kApplied, true};
    }
    // A stale copy of a deleted record: the device gets the tombstone again with the new revision.
    return {ChangeStatus::kIgnored, true};
  }

  bool all_won = true;
  json record = change.record;
  record["id"] = change.id;
  restore_key(state, change.id);
  for (auto& [key, value] : record.items()) {
    if (key == "id") continue;
    if (write_path(state, {key}, value, stamp, change.base_revision) != WriteOutcome::kWon) {
      all_won = false;
    }
  }
  // Fields the put leaves out are removed only when the device had seen every write of them;
  // a put never drops a field it did not know about.
  std::vector<std::string> absent;
  for (const auto& [key, unused] : state.fields.items()) {
    if (key != "id" && !record.contains(key)) absent.push_back(key);
  }
  for (const auto& key : absent) {
    bool seen_all = true;
    for (const auto& [path, current] : state.clocks) {
      if ((path == key || is_below(path, key)) && !has_seen(stamp, change.base_revision, current)) {
        seen_all = false;
        break;
      }
    }
    if (seen_all) write_path(state, {key}, std::nullopt, stamp, change.base_revision);
    else all_won = false;
  }
  return live_outcome(before, state, all_won);
}

ApplyOutcome apply_update(const RecordState& before, RecordState& state, const Change& change,
                          const Stamp& stamp) {
  // As in the device's own database, an update of a missing record changes nothing. A deleted
  // record stays deleted; it is sent again so that the device drops its copy.
  if (!state.exists) return {ChangeStatus::kIgnored, false};
  if (state.deleted) return {ChangeStatus::kIgnored, true};
  bool all_won = true;
  for (const auto& write : change.writes) {
    if (write_path(state, write.path, write.value, stamp, change.base_revision) != WriteOutcome::kWon) {
      all_won = false;
    }
  }
  return live_outcome(before, state, all_won);
}

ApplyOutcome apply_delete(RecordState& state, const Stamp& stamp, std::int64_t now_ms) {
  if (!state.exists || state.deleted) return {ChangeStatus::kIgnored, false};
  // A delete wins over every write, older or concurrent: the record's data goes, a tombstone stays.
  state.deleted = true;
  state.delete_stamp = stamp;
  state.deleted_at_ms = now_ms;
  state.fields = json::object();
  state.clocks.clear();
  return {ChangeStatus::kApplied, true};
}

}  // namespace

bool write_wins(const Stamp& incoming, Revision base_revision, const Stamp& current) {
  return has_seen(incoming, base_revision, current) || incoming.at_ms > current.at_ms;
}

ApplyOutcome apply_change(RecordState& state, const Change& change, const ApplyContext& context) {
  RecordState next = state;
  const Stamp stamp{context.next_revision, std::clamp<std::int64_t>(change.at_ms, 0, context.now_ms),
                    context.device};
  ApplyOutcome outcome;
  switch (change.op) {
    case ChangeOp::kPut: outcome = apply_put(state, next, change, stamp); break;
    case ChangeOp::kUpdate: outcome = apply_update(state, next, change, stamp); break;
    case ChangeOp::kDelete: outcome = apply_delete(next, stamp, context.now_ms); break;
  }
  if (outcome.changed) {
    next.exists = true;
    next.revision = context.next_revision;
    state = std::move(next);
  }
  return outcome;
}

}  // namespace tarnwick::sync
