// Test support: a simulated device of one user that pushes changes and pulls until it has caught
// up, keeping its own copy of the records as the program's local database would.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "tests/http_client.h"

namespace tarnwick::server::testing {

class SyncDevice {
 public:
  using Key = std::pair<std::string, std::string>;  // table, id

  SyncDevice(unsigned short port, std::string token, std::string device_id);

  // Pushes `changes` (device_id is added); returns the answer.
  HttpAnswer push(const nlohmann::json& changes);

  // Pulls pages of `page_size` until `more` is false, applying records and tombstones. Returns
  // false (with a test failure) when a page is refused.
  bool pull_all(int page_size = 500);

  // A change id unique to this device.
  std::string next_change_id();

  const std::map<Key, nlohmann::json>& records() const { return records_; }
  long long revision_of(const std::string& table, const std::string& id) const;
  long long cursor() const { return cursor_; }
  HttpClient& client() { return client_; }

 private:
  HttpClient client_;
  std::string device_id_;
  long long cursor_ = 0;
  int sequence_ = 0;
  std::map<Key, nlohmann::json> records_;
  std::map<Key, long long> revisions_;
};

}  // namespace tarnwick::server::testing
