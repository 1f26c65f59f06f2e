// The merge rules as a table: sequences of changes from two or three devices against one record,
// with the status of every change and the record the server ends with. Plus the stored forms.
#include "sync/merge.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "sync/record_state.h"

namespace tarnwick::sync {
namespace {

using nlohmann::json;

// The server clock for every table step. All step clocks are below it, so none is capped; only
// DeviceClocksAreCappedAtTheServerClock goes past it.
constexpr std::int64_t kNow = 1'000'000;

struct Step {
  std::string device;
  ChangeOp op;
  json payload;  // put: the record; update: {"path": value, ...}; delete: unused
  // The device's base revision for the change; 1 means it had received the record as the first
  // step left it.
  Revision base;
  std::int64_t at;
  // The status apply_change must report for this step.
  ChangeStatus expected;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::optional<json> expected;  // nullopt: the record ends deleted
};

// Test listings show a case by its name, not by its bytes.
void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

// Every change targets table "notes", record "n1", with a change id made from the step's index.
Change make_change(const Step& step, int index) {
  Change change;
  change.change_id = "c" + std::to_string(index);
  change.op = step.op;
  change.table = "notes";
  change.id = "n1";
  change.base_revision = step.base;
  change.at_ms = step.at;
  if (step.op == ChangeOp::kPut) change.record = step.payload;
  if (step.op == ChangeOp::kUpdate) {
    // Update paths come from the payload's keys. nlohmann::json keeps object keys sorted, so
    // writes are applied in key order, not in the order written in the table.
    for (const auto& [path, value] : step.payload.items()) {
      std::vector<std::string> segments;
      std::size_t start = 0;
      // Splits at each dot, and the final push takes the rest; "data.register" gives {"data",
      // "register"}, and a key without dots gives one segment.
      for (std::size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
        segments.push_back(path.substr(start, dot - start));
      }
      segments.push_back(path.substr(start));
      change.writes.push_back({segments, value});
    }
  }
  return change;
}

// The table's expected records leave out the key, but the merge always stores "id" equal to the
// record id, so the comparison adds it.
json with_id(json record) {
  record["id"] = "n1";
  return record;
}

const ChangeOp kPut = ChangeOp::kPut;
const ChangeOp kUpdate = ChangeOp::kUpdate;
const ChangeOp kDelete = ChangeOp::kDelete;
const ChangeStatus kApplied = ChangeStatus::kApplied;
const ChangeStatus kMerged = ChangeStatus::kMerged;
const ChangeStatus kIgnored = ChangeStatus::kIgnored;

// Built once and returned by reference for ValuesIn. Each step reads {device, op, payload, base,
// at, expected}. Trace of "a later clock wins even when it arrives first": B's update (base 1, at
// 300) meets "name" stamped at revision 1, has seen it, and wins with revision 2. A's update (base
// 1, at 200) then meets that revision-2 stamp from another device, and 200 < 300, so it loses:
// kMerged.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"different fields on two devices both survive",
       {{"A", kPut, {{"name", "n"}, {"selected", true}}, 0, 100, kApplied},
        {"A", kUpdate, {{"name", "from A"}}, 1, 200, kApplied},
        {"B", kUpdate, {{"selected", false}}, 1, 150, kApplied}},
       json{{"name", "from A"}, {"selected", false}}},
      {"same field: a later clock wins even when it arrives first",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"B", kUpdate, {{"name", "B"}}, 1, 300, kApplied},
        {"A", kUpdate, {{"name", "A"}}, 1, 200, kMerged}},
       json{{"name", "B"}}},
      {"same field: a later clock arriving later wins",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"A", kUpdate, {{"name", "A"}}, 1, 200, kApplied},
        {"B", kUpdate, {{"name", "B"}}, 1, 300, kApplied}},
       json{{"name", "B"}}},
      {"a device that had received the value replaces it whatever its clock",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"B", kUpdate, {{"name", "B"}}, 1, 300, kApplied},
        {"A", kUpdate, {{"name", "A"}}, 2, 50, kApplied}},
       json{{"name", "A"}}},
      {"a device's later change replaces its own earlier one though its clock went back",
       {{"A", kPut, {{"name", "n"}}, 0, 500, kApplied},
        {"A", kUpdate, {{"name", "again"}}, 0, 100, kApplied}},
       json{{"name", "again"}}},
      {"nested fields of one object on two devices both survive",
       {{"A", kPut, {{"data", {{"register", 1}, {"answered_wright", 0}}}}, 0, 100, kApplied},
        {"A", kUpdate, {{"data.register", 2}}, 1, 200, kApplied},
        {"B", kUpdate, {{"data.answered_wright", 1}}, 1, 150, kApplied}},
       json{{"data", {{"register", 2}, {"answered_wright", 1}}}}},
      {"an older write of a whole object keeps a newer nested write",
       {{"A", kPut, {{"data", {{"register", 1}, {"x", 0}}}}, 0, 100, kApplied},
        {"A", kUpdate, {{"data.register", 5}}, 1, 300, kApplied},
        {"B", kUpdate, {{"data", {{"register", 1}, {"x", 9}}}}, 1, 200, kMerged}},
       json{{"data", {{"register", 5}, {"x", 9}}}}},
      {"a newer write of a whole object replaces an older nested write",
       {{"A", kPut, {{"data", {{"register", 1}, {"x", 0}}}}, 0, 100, kApplied},
        {"A", kUpdate, {{"data.register", 5}}, 1, 200, kApplied},
        {"B", kUpdate, {{"data", {{"register", 1}, {"x", 9}}}}, 1, 300, kApplied}},
       json{{"data", {{"register", 1}, {"x", 9}}}}},
      {"a nested write below a newer whole-object write loses",
       {{"A", kPut, {{"data", {{"register", 1}}}}, 0, 100, kApplied},
        {"B", kUpdate, {{"data", {{"register", 3}}}}, 1, 300, kApplied},
        {"A", kUpdate, {{"data.register", 2}}, 1, 200, kMerged}},
       json{{"data", {{"register", 3}}}}},
      {"a nested write into a missing or non-object field makes the object",
       {{"A", kPut, {{"data", ""}}, 0, 100, kApplied},
        {"A", kUpdate, {{"data.register", 2}, {"settings.bold", true}}, 1, 200, kApplied}},
       json{{"data", {{"register", 2}}}, {"settings", {{"bold", true}}}}},
      {"update after delete is ignored, the record stays deleted",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"A", kDelete, nullptr, 1, 200, kApplied},
        {"B", kUpdate, {{"name", "late"}}, 1, 300, kIgnored}},
       std::nullopt},
      {"delete after a newer concurrent update still deletes",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"B", kUpdate, {{"name", "B"}}, 1, 300, kApplied},
        {"A", kDelete, nullptr, 1, 200, kApplied}},
       std::nullopt},
      {"a second delete is ignored",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"A", kDelete, nullptr, 1, 200, kApplied},
        {"B", kDelete, nullptr, 1, 300, kIgnored}},
       std::nullopt},
      {"a stale copy put again does not bring a deleted record back",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"A", kDelete, nullptr, 1, 200, kApplied},
        {"B", kPut, {{"name", "stale"}}, 1, 999, kIgnored}},
       std::nullopt},
      {"a put by a device that had received the delete creates the record again",
       {{"A", kPut, {{"name", "n"}}, 0, 100, kApplied},
        {"A", kDelete, nullptr, 1, 200, kApplied},
        {"B", kPut, {{"name", "new"}}, 2, 50, kApplied}},
       json{{"name", "new"}}},
      {"first sync: a put of unknown age adds fields but replaces none",
       {{"A", kPut, {{"name", "account"}, {"extra", 1}}, 0, 100, kApplied},
        {"B", kPut, {{"name", "device"}, {"other", 2}}, 0, 0, kMerged}},
       json{{"name", "account"}, {"extra", 1}, {"other", 2}}},
      {"first sync of equal data changes nothing",
       {{"A", kPut, {{"name", "same"}}, 0, 100, kApplied},
        {"B", kPut, {{"name", "same"}}, 0, 0, kApplied}},
       json{{"name", "same"}}},
      {"a newer put keeps a field written after the version it was based on",
       {{"A", kPut, {{"name", "a"}}, 0, 100, kApplied},
        {"B", kUpdate, {{"showChildren", true}}, 1, 200, kApplied},
        {"C", kPut, {{"name", "c"}}, 1, 300, kMerged}},
       json{{"name", "c"}, {"showChildren", true}}},
      {"a put by a device that had seen a field removes it when left out",
       {{"A", kPut, {{"name", "a"}, {"tmp", 1}}, 0, 100, kApplied},
        {"B", kPut, {{"name", "b"}}, 1, 200, kApplied}},
       json{{"name", "b"}}},
      {"update of a record the server never had is ignored",
       {{"A", kUpdate, {{"name", "x"}}, 0, 100, kIgnored}},
       std::nullopt},
      {"a put of a record received once but gone from the server is ignored",
       {{"A", kPut, {{"name", "x"}}, 7, 100, kIgnored}},
       std::nullopt},
  };
  return table;
}

class MergeTable : public ::testing::TestWithParam<Case> {};

TEST_P(MergeTable, EndsWithTheExpectedRecord) {
  const Case& test = GetParam();
  // A default RecordState stands for "no row stored", so the first put creates the record.
  RecordState state;
  // This mimics the user's revision counter. Each change is offered revision + 1, and the counter
  // advances only when the change altered the row, as the store does.
  Revision revision = 0;
  for (std::size_t i = 0; i < test.steps.size(); ++i) {
    const Step& step = test.steps[i];
    const ApplyOutcome outcome =
        apply_change(state, make_change(step, static_cast<int>(i)), {step.device, revision + 1, kNow});
    EXPECT_EQ(outcome.status, step.expected) << "step " << i;
    if (outcome.changed) {
      ++revision;
      // On a change, apply_change must have stamped the row with the offered next_revision.
      EXPECT_EQ(state.revision, revision) << "step " << i;
    }
  }
  if (test.expected) {
    ASSERT_TRUE(state.exists && !state.deleted);
    EXPECT_EQ(state.fields, with_id(*test.expected));
    // Every stored field has a stamp at it or below it, so a later change can be judged against it.
    for (const auto& [key, value] : state.fields.items()) {
      // lower_bound finds the first clock path not less than the field name. The field counts as
      // covered when that path is the name itself or lies below it.
      const auto below = state.clocks.lower_bound(key);
      EXPECT_TRUE(below != state.clocks.end() && (below->first == key || below->first.starts_with(key + ".")))
          << key;
    }
  } else {
    // With no expected record, either no row or a tombstone passes.
    EXPECT_TRUE(!state.exists || state.deleted);
    if (state.exists) {
      EXPECT_EQ(state.fields, json::object());  // a tombstone keeps no data
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, MergeTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // gtest test names allow only letters, digits and '_', so every other
                           // character becomes '_'. The cast keeps isalnum's argument in range for
                           // non-ASCII bytes.
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Merge, ChangesThatAlterNothingTakeNoRevision) {
  RecordState state;
  // The Step's expected status is not checked in this test; only the outcome's fields are.
  Change put = make_change({"A", kPut, {{"name", "n"}}, 0, 100, kApplied}, 1);
  ASSERT_TRUE(apply_change(state, put, {"A", 1, kNow}).changed);
  // The same put again from another device with an unknown age: equal data, nothing to send.
  EXPECT_FALSE(apply_change(state, make_change({"B", kPut, {{"name", "n"}}, 0, 0, kApplied}, 2), {"B", 2, kNow}).changed);
  // Nor with a newer clock (a first sync of equal data), and the stamps stay as they were.
  const Clocks stamps = state.clocks;
  EXPECT_FALSE(apply_change(state, make_change({"B", kPut, {{"name", "n"}}, 0, 500, kApplied}, 5), {"B", 2, kNow}).changed);
  EXPECT_FALSE(apply_change(state, make_change({"B", kUpdate, {{"name", "n"}}, 1, 600, kApplied}, 6), {"B", 2, kNow}).changed);
  EXPECT_EQ(state.clocks, stamps);
  // A losing change does take a revision: the device that sent it must receive the server's value.
  const ApplyOutcome lost =
      apply_change(state, make_change({"B", kUpdate, {{"name", "old"}}, 0, 50, kMerged}, 3), {"B", 2, kNow});
  EXPECT_EQ(lost.status, kMerged);
  EXPECT_TRUE(lost.changed);
  EXPECT_EQ(state.revision, 2);
  // Deleting an unknown record leaves no row behind.
  RecordState missing;
  // A delete of a record that was never stored is ignored and unchanged, so exists stays false.
  EXPECT_FALSE(apply_change(missing, make_change({"A", kDelete, nullptr, 0, 1, kIgnored}, 4), {"A", 3, kNow}).changed);
  EXPECT_FALSE(missing.exists);
}

TEST(Merge, PutRepairsAKeyThatAnOlderServerTurnedIntoAnObject) {
  RecordState state;
  apply_change(state, make_change({"A", kPut, {{"name", "n"}}, 0, 100, kApplied}, 1), {"A", 1, kNow});
  // What an update of "id.x" used to leave behind.
  state.fields["id"] = {{"x", 1}};
  state.clocks["id.x"] = Stamp{2, 200, "A"};
  const ApplyOutcome repaired =
      apply_change(state, make_change({"B", kPut, {{"name", "n"}}, 2, 300, kApplied}, 2), {"B", 3, kNow});
  EXPECT_TRUE(repaired.changed);
  EXPECT_EQ(state.fields, (json{{"id", "n1"}, {"name", "n"}}));
  EXPECT_FALSE(state.clocks.contains("id.x"));
}

TEST(Merge, DeviceClocksAreCappedAtTheServerClock) {
  RecordState state;
  // A device whose clock runs a year ahead cannot win every later conflict.
  apply_change(state, make_change({"A", kPut, {{"name", "ahead"}}, 0, kNow + 365LL * 86400000, kApplied}, 1),
               {"A", 1, kNow});
  // Stamp at_ms is the device clock clamped to now_ms, so the year-ahead clock is stored as kNow.
  EXPECT_EQ(state.clocks.at("name").at_ms, kNow);
  // B's base 0 is concurrent with A's revision-1 stamp, but kNow + 1 > kNow, so B wins. Without
  // the cap, A's stamp would beat every write for a year.
  apply_change(state, make_change({"B", kUpdate, {{"name", "later"}}, 0, kNow + 1, kApplied}, 2),
               {"B", 2, kNow + 1});
  EXPECT_EQ(state.fields["name"], "later");
}

TEST(Merge, WriteWinsRules) {
  // Stamp is {revision, at_ms, device}: a value written at revision 5, clock 1000, by device A.
  const Stamp current{5, 1000, "A"};
  EXPECT_TRUE(write_wins({9, 1, "B"}, 5, current));      // had seen it
  EXPECT_FALSE(write_wins({9, 999, "B"}, 4, current));   // concurrent, older clock
  EXPECT_FALSE(write_wins({9, 1000, "B"}, 4, current));  // equal clock keeps what is there
  EXPECT_TRUE(write_wins({9, 1001, "B"}, 4, current));   // concurrent, newer clock
  // Base 0 would be concurrent, but a matching device counts as having seen its own write.
  EXPECT_TRUE(write_wins({9, 1, "A"}, 0, current));      // the same device
}

TEST(RecordStateCodec, RoundTripsLiveRecordsAndTombstones) {
  RecordState live;
  apply_change(live, make_change({"A", kPut, {{"data", {{"register", 1}}}}, 0, 100, kApplied}, 1), {"A", 1, kNow});
  apply_change(live, make_change({"B", kUpdate, {{"data.register", 2}}, 1, 200, kApplied}, 2), {"B", 2, kNow});
  // The fields go in as JSON text with the encoded clocks, not deleted, at the live row's
  // revision. Both must come back equal.
  auto decoded = decode_state(live.fields.dump(), encode_clocks(live), false, 0, live.revision);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->fields, live.fields);
  EXPECT_EQ(decoded->clocks, live.clocks);

  RecordState tombstone = live;
  apply_change(tombstone, make_change({"A", kDelete, nullptr, 2, 300, kApplied}, 3), {"A", 3, kNow});
  // A tombstone has empty field text. Its delete stamp must survive encoding: revision 3 from
  // next_revision, and clock 300, which is below kNow and so not capped.
  auto dead = decode_state("", encode_clocks(tombstone), true, tombstone.deleted_at_ms, 3);
  ASSERT_TRUE(dead);
  EXPECT_TRUE(dead->deleted);
  EXPECT_EQ(dead->delete_stamp, (Stamp{3, 300, "A"}));

  // Each malformed clocks text must make decoding fail.
  for (const char* clocks : {"", "[]", "{\"f\":{\"a\":[1,2]}}", "{\"d\":[1,2,3]}"}) {
    EXPECT_FALSE(decode_state("{}", clocks, false, 0, 1)) << clocks;
  }
  // Field text that is not a JSON object must also make decoding fail.
  EXPECT_FALSE(decode_state("[1]", "{\"f\":{}}", false, 0, 1));
}

TEST(RecordStateCodec, RoundTripsChangeResults) {
  // ChangeResult's aggregate order is change_id, status, revision, duplicate, rejection.
  ChangeResult rejected{"", ChangeStatus::kRejected, 0, false, {"INVALID_ID", "bad id"}};
  auto back = decode_result(encode_result(rejected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, ChangeStatus::kRejected);
  EXPECT_EQ(back->rejection.code, "INVALID_ID");
  ChangeResult merged{"", ChangeStatus::kMerged, 42, false, {}};
  back = decode_result(encode_result(merged));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, ChangeStatus::kMerged);
  EXPECT_EQ(back->revision, 42);
  // A stored result whose status text is not recognised must fail to decode.
  EXPECT_FALSE(decode_result("{\"s\":\"x\",\"r\":1}"));
}

}  // namespace
}  // namespace tarnwick::sync
