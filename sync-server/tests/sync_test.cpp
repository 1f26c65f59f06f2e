// Push and pull through the real server: two devices of one user end up with the same records, a
// retried push changes nothing, and one user can neither read nor change another user's records.
#include <gtest/gtest.h>

#include "tests/server_fixture.h"
#include "tests/sync_device.h"

namespace tarnwick::server::testing {
namespace {

using SyncTest = ServerTest;

nlohmann::json put(SyncDevice& device, const std::string& table, const std::string& id, nlohmann::json fields) {
  fields["id"] = id;
  return {{"change_id", device.next_change_id()}, {"op", "put"}, {"table", table}, {"id", id}, {"record", fields}};
}

nlohmann::json update(SyncDevice& device, const std::string& table, const std::string& id, nlohmann::json fields) {
  return {{"change_id", device.next_change_id()},
          {"op", "update"},
          {"table", table},
          {"id", id},
          {"fields", fields},
          {"base_revision", device.revision_of(table, id)}};
}

nlohmann::json remove(SyncDevice& device, const std::string& table, const std::string& id) {
  return {{"change_id", device.next_change_id()},
          {"op", "delete"},
          {"table", table},
          {"id", id},
          {"base_revision", device.revision_of(table, id)}};
}

void expect_all(const HttpAnswer& answer, const std::string& status) {
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto body = answer.json();
  for (const auto& result : body["results"]) EXPECT_EQ(result["status"], status) << result.dump();
}

TEST_P(SyncTest, TwoDevicesOfOneUserEndWithTheSameRecords) {
  auto& server = start_server();
  HttpClient sign_in_a(server.port()), sign_in_b(server.port());
  SyncDevice a(server.port(), sign_in(sign_in_a, "judy@example.com"), "device-a");
  SyncDevice b(server.port(), sign_in(sign_in_b, "judy@example.com"), "device-b");

  // Round 1: both devices create records, a first in one push of 30.
  nlohmann::json first = nlohmann::json::array();
  for (int i = 0; i < 30; ++i)
    first.push_back(put(a, "notes", "n" + std::to_string(i), {{"name", "note " + std::to_string(i)}}));
  auto first_answer = a.push(first);
  expect_all(first_answer, "applied");
  expect_all(b.push(nlohmann::json::array(
                 {put(b, "notebooks", "nb1", {{"name", "Work"}}), put(b, "contents", "c1", {{"text", "hello"}})})),
             "applied");
  ASSERT_TRUE(a.pull_all(7));  // small pages: the cursor must carry over between pages
  ASSERT_TRUE(b.pull_all(7));
  EXPECT_EQ(a.records().size(), 32u);
  EXPECT_EQ(a.records(), b.records());

  // A push retried after a lost answer gives the same answer and changes nothing.
  auto retried = a.push(first);
  ASSERT_EQ(retried.status, 200);
  const auto retried_body = retried.json();
  for (const auto& result : retried_body["results"]) EXPECT_TRUE(result.value("duplicate", false));
  EXPECT_EQ(retried.json()["revision"], b.push(nlohmann::json::array()).json()["revision"]);

  // Round 2: edits and a delete from both sides, on records each has seen.
  expect_all(a.push(nlohmann::json::array(
                 {update(a, "notes", "n1", {{"name", "renamed on a"}}), remove(a, "contents", "c1")})),
             "applied");
  expect_all(b.push(nlohmann::json::array(
                 {update(b, "notes", "n2", {{"name", "renamed on b"}}), put(b, "notes", "n30", {{"name", "new"}})})),
             "applied");
  ASSERT_TRUE(a.pull_all());
  ASSERT_TRUE(b.pull_all());
  EXPECT_EQ(a.records(), b.records());
  EXPECT_EQ(a.records().size(), 32u);
  EXPECT_EQ(a.records().count({"contents", "c1"}), 0u);
  EXPECT_EQ(b.records().at({"notes", "n1"})["name"], "renamed on a");
  EXPECT_EQ(a.records().at({"notes", "n2"})["name"], "renamed on b");
  EXPECT_EQ(a.cursor(), b.cursor());
}

TEST_P(SyncTest, UsersSeeAndChangeOnlyTheirOwnRecords) {
  auto& server = start_server();
  HttpClient login_a(server.port()), login_b(server.port());
  SyncDevice alice(server.port(), sign_in(login_a, "alice@example.com"), "alice-laptop");
  SyncDevice mallory(server.port(), sign_in(login_b, "mallory@example.com"), "mallory-laptop");
  const auto alice_id = login_a.get("/auth/me").json()["user_id"];

  expect_all(alice.push(nlohmann::json::array({put(alice, "notes", "secret", {{"name", "alice's secret"}})})),
             "applied");
  ASSERT_TRUE(alice.pull_all());
  const long long alice_cursor = alice.cursor();

  // Mallory's pull shows none of it, even with Alice's cursor.
  ASSERT_TRUE(mallory.pull_all());
  EXPECT_TRUE(mallory.records().empty());
  auto ahead = mallory.client().get("/sync/pull?since=" + std::to_string(alice_cursor));
  EXPECT_EQ(ahead.status, 410) << ahead.body;
  EXPECT_EQ(ahead.body.find("secret"), std::string::npos);

  // Writing the same key, even naming Alice in the body, writes Mallory's own record.
  auto body =
      nlohmann::json{{"device_id", "mallory-laptop"},
                     {"user_id", alice_id},
                     {"owner", "alice@example.com"},
                     {"changes", nlohmann::json::array({put(mallory, "notes", "secret", {{"name", "overwritten"}}),
                                                        remove(mallory, "notes", "secret")})}};
  auto pushed = mallory.client().post("/sync/push", body);
  ASSERT_EQ(pushed.status, 200) << pushed.body;

  ASSERT_TRUE(alice.pull_all());
  EXPECT_EQ(alice.records().at({"notes", "secret"})["name"], "alice's secret");
  EXPECT_EQ(alice.cursor(), alice_cursor) << "Mallory's push reached Alice's account";
}

INSTANTIATE_TEST_SUITE_P(Backends, SyncTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
