// A server killed (SIGKILL) in the middle of a stream of pushes from several devices, then
// restarted on the same storage: every change it acknowledged is there, tokens still work, and a
// clean stop (SIGTERM) answers what it has read and exits 0.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/server_fixture.h"
#include "tests/sync_device.h"

namespace tarnwick::server::testing {
namespace {

using CrashTest = ServerTest;
using namespace std::chrono_literals;

TEST_P(CrashTest, KillDuringPushesLosesNoAcknowledgedChange) {
  auto& server = start_server();
  HttpClient login(server.port());
  const std::string token = sign_in(login, "kim@example.com");
  ASSERT_FALSE(token.empty());

  constexpr int kDevices = 4;
  constexpr int kMaxPushesPerDevice = 2000;  // bounds the stream even if the kill came late
  std::mutex mutex;
  std::map<std::string, std::string> acknowledged;  // record id -> its text
  std::atomic<int> acknowledged_count{0};
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      SyncDevice device(server.port(), token, "device-" + std::to_string(d));
      for (int i = 0; i < kMaxPushesPerDevice; ++i) {
        nlohmann::json changes = nlohmann::json::array();
        std::vector<std::pair<std::string, std::string>> batch;
        for (int k = 0; k < 3; ++k) {
          std::string id = "d" + std::to_string(d) + "-" + std::to_string(i) + "-" + std::to_string(k);
          std::string text = "text of " + id;
          changes.push_back({{"change_id", device.next_change_id()},
                             {"op", "put"},
                             {"table", "notes"},
                             {"id", id},
                             {"record", {{"id", id}, {"text", text}}}});
          batch.emplace_back(id, text);
        }
        auto answer = device.push(changes);
        if (answer.status != 200) return;  // the server is gone
        const auto results = answer.json()["results"];
        std::lock_guard lock(mutex);
        for (std::size_t k = 0; k < batch.size(); ++k) {
          if (results[k]["status"] == "applied") acknowledged.insert(batch[k]);
        }
        acknowledged_count = static_cast<int>(acknowledged.size());
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (acknowledged_count < 600 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  server.kill();
  for (auto& device : devices) device.join();
  ASSERT_GT(acknowledged.size(), 0u);

  ASSERT_TRUE(server.start());
  SyncDevice reader(server.port(), token, "reader");
  ASSERT_TRUE(reader.pull_all());
  std::size_t missing = 0;
  for (const auto& [id, text] : acknowledged) {
    auto it = reader.records().find({"notes", id});
    if (it == reader.records().end() || it->second["text"] != text) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged changes";

  // The restarted server takes pushes again, and a clean stop exits 0.
  auto after = reader.push(nlohmann::json::array({{{"change_id", "after-restart"},
                                                   {"op", "put"},
                                                   {"table", "notes"},
                                                   {"id", "late"},
                                                   {"record", {{"id", "late"}}}}}));
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(server.stop(), 0) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Backends, CrashTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
