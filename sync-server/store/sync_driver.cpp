// Push and pull steps shared by the backends.
#include "store/sync_driver.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "sync/merge.h"

namespace tarnwick::store {
namespace {

// A repeated change: its first answer may have been lost, and the device may since have laid the
// change over newer values from other devices and kept them. The server's copy of the record (its
// data and stamps unchanged) takes a revision newer than any cursor of the device, so that its next
// pull, with the change no longer queued, replaces the device's copy. A row that took a revision
// in this push already is new enough. Returns the row's revision, or 0 when there is no row.
sync::Revision resend_record(std::map<RecordKey, sync::RecordState>& records, const RecordKey& key,
                             sync::Revision start_revision, sync::Revision& revision,
                             std::set<RecordKey>& dirty) {
  auto it = records.find(key);
  if (it == records.end() || !it->second.exists) return 0;
  if (it->second.revision <= start_revision) {
    it->second.revision = ++revision;
    dirty.insert(key);
  }
  return it->second.revision;
}

}  // namespace

Result<sync::PushResult> run_push(PushSession& session, UserId user,
                                  const sync::PushRequest& request, std::int64_t now_ms) {
  auto locked = session.lock_user(user);
  if (!locked) return locked.error();
  if (!locked.value()) {
    return make_store_error(StoreErrorCode::kInvalidArgument, "push for an unknown user");
  }
  sync::Revision revision = locked.value()->revision;
  const sync::Revision start_revision = revision;

  // One read for every change id and one for every record the push touches.
  std::vector<std::string> change_ids;
  std::set<std::string> unique_ids;
  for (const auto& entry : request.entries) {
    if (entry.valid && unique_ids.insert(entry.change_id).second) change_ids.push_back(entry.change_id);
  }
  auto earlier = session.find_change_results(user, change_ids);
  if (!earlier) return earlier.error();
  // Repeated changes need their record too: it takes a new revision (see resend_record).
  std::vector<RecordKey> keys;
  std::set<RecordKey> unique_keys;
  for (const auto& entry : request.entries) {
    if (!entry.valid) continue;
    RecordKey key{entry.change.table, entry.change.id};
    if (unique_keys.insert(key).second) keys.push_back(std::move(key));
  }
  auto records = session.load_records(user, keys);
  if (!records) return records.error();

  sync::PushResult out;
  out.results.reserve(request.entries.size());
  std::unordered_map<std::string, std::size_t> answered_in_push;  // change id → index in results
  std::vector<std::pair<std::string, std::string>> new_results;
  std::set<RecordKey> dirty;

  for (const auto& entry : request.entries) {
    sync::ChangeResult result;
    result.change_id = entry.change_id;
    if (!entry.valid) {
      result.status = sync::ChangeStatus::kRejected;
      result.rejection = entry.rejection;
      out.results.push_back(std::move(result));
      continue;
    }
    RecordKey key{entry.change.table, entry.change.id};
    if (auto it = answered_in_push.find(entry.change_id); it != answered_in_push.end()) {
      result = out.results[it->second];
      result.duplicate = true;
      result.record_revision = resend_record(records.value(), key, start_revision, revision, dirty);
      out.results.push_back(std::move(result));
      continue;
    }
    if (auto it = earlier.value().find(entry.change_id); it != earlier.value().end()) {
      auto decoded = sync::decode_result(it->second);
      if (!decoded) {
        return make_store_error(StoreErrorCode::kCorrupt,
                                "stored answer of change " + entry.change_id + " is unreadable");
      }
      result = std::move(*decoded);
      result.change_id = entry.change_id;
      result.duplicate = true;
      result.record_revision = resend_record(records.value(), key, start_revision, revision, dirty);
      out.results.push_back(std::move(result));
      continue;
    }

    const sync::Change& change = entry.change;
    // Later changes of the same record in this push see the earlier ones' result.
    sync::RecordState& state = records.value()[key];
    const sync::ApplyContext context{request.device_id, revision + 1, now_ms};
    const sync::ApplyOutcome outcome = sync::apply_change(state, change, context);
    if (outcome.changed) {
      ++revision;
      result.revision = revision;
      dirty.insert(key);
    }
    result.status = outcome.status;
    new_results.emplace_back(entry.change_id, sync::encode_result(result));
    answered_in_push.emplace(entry.change_id, out.results.size());
    out.results.push_back(std::move(result));
  }

  if (!dirty.empty()) {
    std::vector<RecordWrite> writes;
    writes.reserve(dirty.size());
    for (const auto& key : dirty) writes.push_back({&key, &records.value().at(key)});
    if (auto saved = session.save_records(user, writes); !saved) return saved.error();
  }
  if (!new_results.empty()) {
    if (auto saved = session.save_change_results(user, new_results, now_ms); !saved) return saved.error();
  }
  if (revision != start_revision) {
    if (auto saved = session.set_user_revision(user, revision); !saved) return saved.error();
  }
  out.revision = revision;
  return out;
}

Result<sync::PullPage> run_pull(PullSession& session, UserId user, sync::Revision since,
                                const PullLimits& limits) {
  auto counters = session.read_user(user);
  if (!counters) return counters.error();
  if (!counters.value()) {
    return make_store_error(StoreErrorCode::kInvalidArgument, "pull for an unknown user");
  }
  sync::PullPage page;
  page.revision = counters.value()->revision;
  page.floor = counters.value()->floor;
  page.cursor = since;
  if (since > page.revision) {
    page.resync = sync::ResyncReason::kCursorAhead;
    return page;
  }
  if (since != 0 && since < page.floor) {
    page.resync = sync::ResyncReason::kCursorTooOld;
    return page;
  }

  const std::size_t max_records = std::max<std::size_t>(limits.max_records, 1);
  auto sizes = session.scan_sizes(user, since, max_records + 1);
  if (!sizes) return sizes.error();
  const auto& rows = sizes.value();
  // Take rows while they fit; the first row always goes, however large, so a page never stalls.
  std::size_t taken = 0;
  std::size_t bytes = 0;
  while (taken < rows.size() && taken < max_records) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(rows[taken].size, 0));
    if (taken > 0 && bytes + size > limits.max_bytes) break;
    bytes += size;
    ++taken;
  }
  page.more = taken < rows.size();
  if (taken == 0) return page;

  auto loaded = session.load_rows(user, since, rows[taken - 1].revision);
  if (!loaded) return loaded.error();
  page.records = std::move(loaded.value());
  page.cursor = rows[taken - 1].revision;
  return page;
}

}  // namespace tarnwick::store
