// A simulated syncing device for the black-box tests (see sync_device.h).
#include "tests/sync_device.h"

#include <gtest/gtest.h>

namespace tarnwick::server::testing {

SyncDevice::SyncDevice(unsigned short port, std::string token, std::string device_id)
    : client_(port), device_id_(std::move(device_id)) {
  client_.set_token(std::move(token));
}

HttpAnswer SyncDevice::push(const nlohmann::json& changes) {
  return client_.post("/sync/push", {{"device_id", device_id_}, {"changes", changes}});
}

// Each page asks for changes after cursor_, applies them, and moves cursor_ to the cursor the page
// returns; the loop stops once "more" is false. For example, 32 records at a page size of 7 take
// five pages (7, 7, 7, 7, 4). The cap of 10000 pages bounds a pull that never ends.
bool SyncDevice::pull_all(int page_size) {
  for (int page = 0; page < 10000; ++page) {
    auto answer = client_.get("/sync/pull?since=" + std::to_string(cursor_) + "&limit=" + std::to_string(page_size));
    if (answer.status != 200) {
      ADD_FAILURE() << "pull refused: " << answer.status << " " << answer.body;
      return false;
    }
    auto body = answer.json();
    // A later page overwrites earlier entries for the same key.
    for (const auto& item : body["records"]) {
      Key key{item["table"], item["id"]};
      records_[key] = item["record"];
      revisions_[key] = item["revision"];
    }
    for (const auto& item : body["deleted"]) {
      Key key{item["table"], item["id"]};
      // A deletion drops the record but keeps its revision, so a later change can still send it as
      // base_revision.
      records_.erase(key);
      revisions_[key] = item["revision"];
    }
    cursor_ = body["cursor"];
    if (!body["more"].get<bool>()) return true;
  }
  ADD_FAILURE() << "pull did not end";
  return false;
}

// Ids run "device-a-1", "device-a-2" and so on. The counter belongs to this object, so a new
// SyncDevice with the same device id would repeat them.
std::string SyncDevice::next_change_id() { return device_id_ + "-" + std::to_string(++sequence_); }

// Keys never pulled give 0.
long long SyncDevice::revision_of(const std::string& table, const std::string& id) const {
  auto it = revisions_.find({table, id});
  return it == revisions_.end() ? 0 : it->second;
}

}  // namespace tarnwick::server::testing
