// A server killed in the middle of pushing loses no push it had acknowledged, and keeps no part
// of the push it was in: a child process pushes batches and reports each acknowledgement through a
// pipe until it is killed with SIGKILL at a random moment.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "store/store.h"
#include "store/store_test_support.h"

namespace tarnwick::store {
namespace {

using nlohmann::json;

constexpr int kBatch = 20;

[[noreturn]] void push_until_killed(const std::string& url, int acknowledgements) {
  auto opened = open_store(url);
  if (!opened) _exit(2);
  auto& store = *opened.value();
  auto account = store.find_or_create_user("crash@example.org", 1);
  if (!account) _exit(3);
  for (int k = 0;; ++k) {
    std::vector<sync::Change> changes;
    for (int i = 0; i < kBatch; ++i) {
      const std::string key = std::to_string(k) + "-" + std::to_string(i);
      changes.push_back(test::put("b" + key, "contents_data", "r" + key,
                                  {{"batch", k}, {"data", std::string(2000, 'x')}}));
    }
    auto pushed = store.push(account.value().id, test::request("crash", std::move(changes)), 1000 + k);
    if (!pushed) _exit(4);
    // Acknowledged: the parent now counts on every record of batch k.
    if (write(acknowledgements, &k, sizeof k) != static_cast<ssize_t>(sizeof k)) _exit(5);
  }
}

class CrashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CrashTest, KillDuringPushesLosesNoAcknowledgedBatch) {
  auto backend = test::make_backend(GetParam());
  TARNWICK_BACKEND_OR_BAIL(GetParam(), backend);
  const std::string url = backend.value()->url();
  {
    auto schema = open_store(url);  // the schema exists before the child races to make it
    ASSERT_TRUE(schema) << schema.error().message;
  }

  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      push_until_killed(url, channel[1]);
    }
    close(channel[1]);
    std::set<int> acknowledged;
    int k = 0;
    while (acknowledged.size() < 3 && read(channel[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) {
      acknowledged.insert(k);
    }
    ASSERT_EQ(acknowledged.size(), 3u) << "the pushing process stopped early";
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(channel[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) acknowledged.insert(k);
    close(channel[0]);

    auto opened = open_store(url);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& store = *opened.value();
    const UserId user = store.find_or_create_user("crash@example.org", 1).value().id;
    std::map<int, int> per_batch;
    sync::Revision highest = 0;
    sync::Revision since = 0;
    sync::Revision revision = 0;
    while (true) {
      auto page = store.pull(user, since, {1000, 64u << 20});
      ASSERT_TRUE(page) << page.error().message;
      revision = page.value().revision;
      for (const auto& record : page.value().records) {
        ++per_batch[json::parse(record.record_json)["batch"].get<int>()];
        highest = std::max(highest, record.revision);
      }
      since = page.value().cursor;
      if (!page.value().more) break;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    for (int batch : acknowledged) EXPECT_EQ(per_batch[batch], kBatch) << "acknowledged batch " << batch;
    // Each round's child starts again at batch 0 with the same change ids: those are duplicates,
    // so every batch is whole or absent and the counter matches the rows.
    for (const auto& [batch, count] : per_batch) EXPECT_EQ(count, kBatch) << "batch " << batch;
    EXPECT_EQ(revision, highest);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CrashTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tarnwick::store
