// Devices that follow the client's side of the protocol (a queue of changes, queued values laid
// over pulled records, bases from pulls) make seeded random puts, field updates and deletes on a
// few records, and one push answer in ten is lost after the server committed it. Whenever a device
// has pulled and has nothing queued, it holds exactly what the server holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/server_fixture.h"

namespace tarnwick::server::testing {
namespace {

using ConvergenceTest = ServerTest;
using nlohmann::json;
using Key = std::pair<std::string, std::string>;

class QueueingDevice {
 public:
  QueueingDevice(unsigned short port, const std::string& token, std::string id) : client_(port), id_(std::move(id)) {
    client_.set_token(token);
  }

  void put(const std::string& id, json record, std::int64_t at) {
    record["id"] = id;
    local_[{"notes", id}] = record;
    enqueue({{"op", "put"}, {"id", id}, {"record", record}}, at);
  }
  void update(const std::string& id, const std::string& field, const json& value, std::int64_t at) {
    auto it = local_.find({"notes", id});
    if (it == local_.end()) return;
    it->second[field] = value;
    enqueue({{"op", "update"}, {"id", id}, {"fields", {{field, value}}}}, at);
  }
  void remove(const std::string& id, std::int64_t at) {
    if (local_.erase({"notes", id}) == 0) return;
    enqueue({{"op", "delete"}, {"id", id}}, at);
  }

  // Pushes the queue. With `lose_answer` the push is committed but its answer never arrives, so
  // the queue stays as it was and is sent again next time.
  void push(bool lose_answer) {
    if (queue_.empty()) return;
    auto answer = client_.post("/sync/push", {{"device_id", id_}, {"changes", queue_}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    if (!lose_answer) queue_ = json::array();
  }

  // Pulls until caught up.
  void pull() {
    for (bool more = true; more;) {
      auto answer = client_.get("/sync/pull?since=" + std::to_string(cursor_) + "&limit=7");
      ASSERT_EQ(answer.status, 200) << answer.body;
      const json page = answer.json();
      for (const auto& row : page["records"]) {
        const Key key{row["table"], row["id"]};
        local_[key] = row["record"];
        base_[key] = row["revision"];
        lay_queue_over(key);
      }
      for (const auto& row : page["deleted"]) {
        const Key key{row["table"], row["id"]};
        local_.erase(key);
        base_[key] = row["revision"];
        json kept = json::array();
        for (auto& change : queue_) {
          if (change["id"] != key.second) kept.push_back(std::move(change));
        }
        queue_ = std::move(kept);
      }
      cursor_ = page["cursor"];
      more = page["more"];
    }
  }

  void sync() {
    push(false);
    pull();
  }

  const std::map<Key, json>& records() const { return local_; }
  bool has_queued_changes() const { return !queue_.empty(); }

 private:
  void enqueue(json change, std::int64_t at) {
    change["change_id"] = id_ + "-" + std::to_string(++sequence_);
    change["table"] = "notes";
    change["at"] = at;
    change["base_revision"] = base_[{"notes", change["id"]}];
    queue_.push_back(std::move(change));
  }

  // Queued changes are pushed next time; until then the device shows them over the server's copy.
  void lay_queue_over(const Key& key) {
    for (const auto& change : queue_) {
      if (change["id"] != key.second) continue;
      if (change["op"] == "put") local_[key] = change["record"];
      else if (change["op"] == "update" && local_.contains(key)) local_[key].update(change["fields"]);
      else if (change["op"] == "delete") local_.erase(key);
    }
  }

  HttpClient client_;
  std::string id_;
  long long cursor_ = 0;
  int sequence_ = 0;
  json queue_ = json::array();
  std::map<Key, json> local_;
  std::map<Key, long long> base_;
};

TEST_P(ConvergenceTest, DevicesLosingPushAnswersEndWithTheServersRecords) {
  constexpr int kKeys = 3;  // few records, so that devices often change the same one
  constexpr int kRounds = 40;
  constexpr int kLossOneIn = 10;
  auto& server = start_server();
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    HttpClient login(server.port());
    const std::string token = sign_in(login, "seed" + std::to_string(seed) + "@example.com");
    std::vector<std::unique_ptr<QueueingDevice>> devices;
    for (const char* name : {"A", "B", "C"}) devices.push_back(std::make_unique<QueueingDevice>(server.port(), token, name));
    QueueingDevice reader(server.port(), token, "reader");

    std::mt19937 random(seed);
    auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    std::int64_t clock = 1000;
    // Rounds: each device makes a few changes, all push (in a random order), then all pull, so
    // every device's pull comes after other devices' pushes of the same moment.
    for (int round = 0; round < kRounds; ++round) {
      for (auto& device : devices) {
        for (int count = pick(3); count > 0; --count) {
          const std::string id = "n" + std::to_string(pick(kKeys));
          const std::string value = "v" + std::to_string(++clock);
          switch (pick(4)) {
            case 0: device->put(id, {{"name", value}, {"text", value}}, clock); break;
            case 1:
            case 2: device->update(id, pick(2) ? "name" : "text", value, clock); break;
            default: device->remove(id, clock); break;
          }
        }
      }
      std::shuffle(devices.begin(), devices.end(), random);
      for (auto& device : devices) device->push(pick(kLossOneIn) == 0);
      std::shuffle(devices.begin(), devices.end(), random);
      for (auto& device : devices) device->pull();
      reader.pull();
      if (HasFatalFailure()) return;
      // Nothing moves until the next round: a device with nothing queued holds what the server holds.
      for (const auto& device : devices) {
        if (!device->has_queued_changes()) {
          EXPECT_EQ(device->records(), reader.records()) << "round " << round;
        }
      }
    }
    for (auto& device : devices) device->sync();
    reader.pull();
    for (const auto& device : devices) EXPECT_EQ(device->records(), reader.records()) << "at the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConvergenceTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
