// Push and pull through the real server: two devices of one user end up with the same records, a
// retried push changes no data, one user can neither read nor change another user's records, and a
// table of requests on keys, repeated changes, equal data and text cut inside a character.
#include <gtest/gtest.h>

#include "tests/server_fixture.h"
#include "tests/sync_device.h"

namespace tarnwick::server::testing {
namespace {

using SyncTest = ServerTest;

// A put carries the whole record, with the key copied into it as "id".
nlohmann::json put(SyncDevice& device, const std::string& table, const std::string& id, nlohmann::json fields) {
  fields["id"] = id;
  return {{"change_id", device.next_change_id()}, {"op", "put"}, {"table", table}, {"id", id}, {"record", fields}};
}

// An update sends only the given fields, plus the revision this device last pulled for the key (0
// if it never pulled it).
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

// ASSERT_EQ inside a void helper returns only from the helper, so the calling test goes on. An
// empty "results" array passes.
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
  // This pushes 30 notes, n0 to n29; with device b's notebook and content, each device ends with
  // 32 records.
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

  // A push retried after a lost answer gives the same answers and changes no data.
  auto retried = a.push(first);
  ASSERT_EQ(retried.status, 200);
  const auto retried_body = retried.json();
  // Resending the same change ids must mark every result as a duplicate. Comparing with an empty
  // push from b shows the account revision did not move.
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
  // The first user's id comes from that user's sign-in client; it is used below to try to name
  // that account in the second user's push.
  const auto alice_id = login_a.get("/auth/me").json()["user_id"];

  expect_all(alice.push(nlohmann::json::array({put(alice, "notes", "secret", {{"name", "alice's secret"}})})),
             "applied");
  ASSERT_TRUE(alice.pull_all());
  const long long alice_cursor = alice.cursor();

  // Mallory's pull shows none of it, even with Alice's cursor.
  ASSERT_TRUE(mallory.pull_all());
  EXPECT_TRUE(mallory.records().empty());
  // A cursor ahead of the second user's own account is answered with 410, and the body must not
  // leak the first user's data.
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
  // The push succeeds, but the user id and owner members it adds are ignored; its put and delete
  // reach only the second user's own key.
  auto pushed = mallory.client().post("/sync/push", body);
  ASSERT_EQ(pushed.status, 200) << pushed.body;

  ASSERT_TRUE(alice.pull_all());
  EXPECT_EQ(alice.records().at({"notes", "secret"})["name"], "alice's secret");
  // An unchanged cursor shows that no revision was added to the first user's account.
  EXPECT_EQ(alice.cursor(), alice_cursor) << "Mallory's push reached Alice's account";
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

nlohmann::json change(const std::string& change_id, const std::string& op, const std::string& id,
                      nlohmann::json members = nlohmann::json::object()) {
  // The given members come first and the core members overwrite them. A put without a record gets
  // a small default record.
  members.update({{"change_id", change_id}, {"op", op}, {"table", "notes"}, {"id", id}});
  if (op == "put" && !members.contains("record")) members["record"] = {{"name", "n"}};
  return members;
}

nlohmann::json push_of(const std::string& device, nlohmann::json changes) {
  return {{"device_id", device}, {"changes", std::move(changes)}};
}

// One account, requests in order, and what each answer must hold (JSON pointer → value). The
// revisions are those of a fresh account, so they are exact.
TEST_P(SyncTest, KeysRepeatsEqualDataAndCutTextTable) {
  auto& server = start_server();
  HttpClient client(server.port());
  ASSERT_FALSE(sign_in(client, "olga@example.com").empty());
  // The rejected change id is echoed back as its first 128 characters, "a" plus 127 "é". Because
  // "é" takes two bytes, a byte-based cut would land inside a character.
  const std::string long_change_id = "a" + repeat("\u00e9", 200);  // byte 128 falls inside an "é"
  const nlohmann::json cut_push = push_of("A", {change("b1", "put", "n2"), change(long_change_id, "put", "n3"),
                                                change("b2", "update", "n2", {{"fields", {{"x" + repeat("\u00e9", 200), 1}}}})});
  const nlohmann::json lost_push = push_of("C", {change("c1", "put", "n4", {{"record", {{"name", "from C"}}}})});
  struct Step {
    const char* name;
    std::string path;  // a push when `body` is set, else a pull
    nlohmann::json body;
    std::vector<std::pair<std::string, nlohmann::json>> expect;
  };
  // Each applied change takes the next account revision. Revision 1 is n1; the refused update
  // takes none; 2 is n2; the duplicate retry sends n2 again at 3; 4 is C's n4; 5 is A's overwrite;
  // and C's retry keeps its original answer of 4 while n4 is sent again at 6. The equal-data push
  // takes none, and e1 takes 7.
  const Step steps[] = {
      {"put n1", "/sync/push", push_of("A", {change("a1", "put", "n1")}), {{"/results/0/revision", 1}}},
      {"a field path below the key is refused", "/sync/push",
       push_of("A", {change("a2", "update", "n1", {{"fields", {{"id.x", 1}}}})}),
       {{"/results/0/status", "rejected"}, {"/results/0/error/code", "INVALID_FIELD_PATH"}, {"/revision", 1}}},
      {"the key stays the key", "/sync/pull?since=0", nullptr, {{"/records/0/record/id", "n1"}}},
      {"a change id cut inside a character is answered, the valid change applied", "/sync/push", cut_push,
       {{"/results/0/revision", 2},
        {"/results/1/status", "rejected"},
        {"/results/1/change_id", "a" + repeat("\u00e9", 127)},
        {"/results/1/error/code", "INVALID_CHANGE_ID"},
        {"/results/2/error/code", "INVALID_FIELD_PATH"}}},
      {"its retry too", "/sync/push", cut_push,
       {{"/results/0/duplicate", true}, {"/results/0/record_revision", 3}, {"/results/1/status", "rejected"}}},
      {"device C puts n4 and loses the answer", "/sync/push", lost_push, {{"/results/0/revision", 4}}},
      {"device A overwrites n4", "/sync/push",
       push_of("A", {change("c2", "put", "n4", {{"record", {{"name", "from A"}}}, {"base_revision", 4}, {"at", 1000}})}),
       {{"/results/0/status", "applied"}, {"/results/0/revision", 5}}},
      {"C's retry is a duplicate that sends n4 again", "/sync/push", lost_push,
       {{"/results/0/duplicate", true},
        {"/results/0/status", "applied"},
        {"/results/0/revision", 4},
        {"/results/0/record_revision", 6},
        {"/revision", 6}}},
      {"C's next pull brings the server's n4", "/sync/pull?since=5", nullptr,
       {{"/records/0/id", "n4"}, {"/records/0/revision", 6}, {"/records/0/record/name", "from A"}}},
      {"equal data with a newer clock takes no revision", "/sync/push",
       push_of("D", {change("d1", "put", "n4", {{"record", {{"name", "from A"}}}, {"at", 2000}})}),
       {{"/results/0/status", "applied"}, {"/results/0/revision", 0}, {"/revision", 6}}},
      {"ids are counted in characters", "/sync/push",
       push_of("A", {change("e1", "put", repeat("\u00e9", 128)), change("e2", "put", repeat("\u00e9", 129)),
                     change("e3", "put", "a\u0085b")}),
       {{"/results/0/revision", 7},
        {"/results/1/error/code", "INVALID_ID"},
        {"/results/2/error/code", "INVALID_ID"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // A step with a null body is a GET pull; any other step is a POST push. An ASSERT stops the
    // table at the first failing step.
    auto answer = step.body.is_null() ? client.get(step.path) : client.post(step.path, step.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto body = answer.json();
    ASSERT_FALSE(body.is_discarded()) << answer.body;
    for (const auto& [pointer, value] : step.expect) {
      // A pointer such as "/results/0/revision" walks "results", then index 0, then "revision".
      // contains() is checked first, so a missing member fails the expectation instead of
      // throwing.
      const nlohmann::json::json_pointer at(pointer);
      EXPECT_TRUE(body.contains(at) && body[at] == value) << pointer << " in " << answer.body;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SyncTest, TARNWICK_BACKENDS);

}  // namespace
}  // namespace tarnwick::server::testing
