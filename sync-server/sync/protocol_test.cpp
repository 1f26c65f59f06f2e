// The wire format: what a push body may hold (a table of malformed changes with the error each
// gets), pull parameters, and the JSON of the answers as a client reads it.
#include "sync/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::sync {
namespace {

using nlohmann::json;

// Wraps a single change in a body with a valid device_id.
std::string push_body(const json& change) {
  return json{{"device_id", "dev-1"}, {"changes", json::array({change})}}.dump();
}

// A put that passes every check: the record's "id" equals the change's "id", and its only
// structured value is a "$bytes" object.
json valid_put() {
  return {{"change_id", "c1"}, {"op", "put"},    {"table", "images"}, {"id", "i1"},
          {"base_revision", 3}, {"at", 1712345678901},
          {"record", {{"id", "i1"}, {"img_base64", {{"$bytes", "/9j/4AAQ"}}}, {"type", ""}}}};
}

// One malformed change: `name` becomes the generated test name, and `code` is the rejection code
// the entry must get.
struct BadChange {
  std::string name;
  json change;
  std::string code;
};

// Test listings show a case by its name, not by its bytes.
void PrintTo(const BadChange& value, std::ostream* out) { *out << value.name; }

class BadChanges : public ::testing::TestWithParam<BadChange> {};

TEST_P(BadChanges, AreRejectedOneByOneWithAClearCode) {
  const BadChange& test = GetParam();
  // The bad change stands between two good ones, which are parsed all the same.
  json changes = json::array({valid_put(), test.change, valid_put()});
  // Gives the third change its own change_id. The parser checks each entry alone and never
  // compares change ids across entries.
  changes[2]["change_id"] = "c3";
  auto parsed = parse_push_request(json{{"device_id", "d"}, {"changes", changes}}.dump());
  ASSERT_TRUE(std::holds_alternative<PushRequest>(parsed));
  const auto& entries = std::get<PushRequest>(parsed).entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_TRUE(entries[2].valid);
  EXPECT_FALSE(entries[1].valid);
  EXPECT_EQ(entries[1].rejection.code, test.code);
  // Each rejection must carry a message a client can show, not only a code.
  EXPECT_FALSE(entries[1].rejection.message.empty());
}

// Replaces one member of a valid put. Passing nullptr sets JSON null, which the parser treats like
// an absent member.
json put_with(const char* key, json value) {
  json change = valid_put();
  change[key] = std::move(value);
  return change;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// No base_revision or "at" is given, so both default to 0 and the only thing under test is
// "fields".
json update_with(json fields) {
  return {{"change_id", "u"}, {"op", "update"}, {"table", "notes"}, {"id", "n"}, {"fields", std::move(fields)}};
}

// Length cases sit one past the bounds: 129 'a' against kMaxIdLength 128, and nine segments in
// "a.b.c.d.e.f.g.h.i" against kMaxPathDepth 8. The 129 "é" cases show that limits count
// characters, not bytes. "id" as a path is expected to be refused, so an update cannot rewrite a
// record's key. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Protocol, BadChanges,
    ::testing::Values(
        BadChange{"NotAnObject", json::array({1}), "INVALID_CHANGE"},
        BadChange{"NoChangeId", put_with("change_id", nullptr), "INVALID_CHANGE_ID"},
        BadChange{"EmptyChangeId", put_with("change_id", ""), "INVALID_CHANGE_ID"},
        BadChange{"UnknownOp", put_with("op", "replace"), "INVALID_OP"},
        BadChange{"UnknownTable", put_with("table", "users"), "UNKNOWN_TABLE"},
        BadChange{"NumericId", put_with("id", 17), "INVALID_ID"},
        BadChange{"LongId", put_with("id", std::string(129, 'a')), "INVALID_ID"},
        BadChange{"IdWithControlCharacter", put_with("id", "a\nb"), "INVALID_ID"},
        BadChange{"NegativeBase", put_with("base_revision", -1), "INVALID_REVISION"},
        BadChange{"FractionalTime", put_with("at", 1.5), "INVALID_TIME"},
        BadChange{"TextTime", put_with("at", "now"), "INVALID_TIME"},
        BadChange{"RecordIsAnArray", put_with("record", json::array()), "INVALID_RECORD"},
        BadChange{"RecordIsText", put_with("record", "{}"), "INVALID_RECORD"},
        BadChange{"RecordIdDiffers", put_with("record", {{"id", "other"}}), "INVALID_RECORD"},
        BadChange{"DottedFieldName", put_with("record", {{"a.b", 1}}), "INVALID_RECORD"},
        BadChange{"BytesNotBase64", put_with("record", {{"img", {{"$bytes", "not base64!"}}}}), "INVALID_BYTES"},
        BadChange{"BytesWithExtraMember", put_with("record", {{"img", {{"$bytes", ""}, {"x", 1}}}}),
                  "INVALID_BYTES"},
        BadChange{"BytesNested", put_with("record", {{"a", json::array({{{"$bytes", 5}}})}}), "INVALID_BYTES"},
        BadChange{"UpdateWithoutFields", update_with(nullptr), "INVALID_RECORD"},
        BadChange{"UpdateWithEmptyFields", update_with(json::object()), "INVALID_RECORD"},
        BadChange{"EmptyPath", update_with({{"", 1}}), "INVALID_FIELD_PATH"},
        BadChange{"EmptySegment", update_with({{"data..register", 1}}), "INVALID_FIELD_PATH"},
        BadChange{"TrailingDot", update_with({{"data.", 1}}), "INVALID_FIELD_PATH"},
        BadChange{"TooDeep", update_with({{"a.b.c.d.e.f.g.h.i", 1}}), "INVALID_FIELD_PATH"},
        BadChange{"KeyPath", update_with({{"id", "new"}}), "INVALID_FIELD_PATH"},
        BadChange{"PathBelowTheKey", update_with({{"id.x", 1}}), "INVALID_FIELD_PATH"},
        BadChange{"IdWithC1Control", put_with("id", "a\u0085b"), "INVALID_ID"},
        BadChange{"IdWithDelete", put_with("id", "a\u007fb"), "INVALID_ID"},
        BadChange{"IdOf129Characters", put_with("id", repeat("\u00e9", 129)), "INVALID_ID"},
        BadChange{"SegmentOf129Characters", update_with({{"data." + repeat("\u00e9", 129), 1}}),
                  "INVALID_FIELD_PATH"},
        BadChange{"SegmentWithC1Control", update_with({{"data.a\u009fb", 1}}), "INVALID_FIELD_PATH"}),
    [](const ::testing::TestParamInfo<BadChange>& info) { return info.param.name; });

// One change per op, all valid, checking that each parsed Change holds the values sent.
TEST(PushRequestParsing, ReadsValidChanges) {
  json update = update_with({{"data.register", 3}, {"name", "x"}});
  json remove = {{"change_id", "d"}, {"op", "delete"}, {"table", "audios"}, {"id", "a"}};
  auto parsed = parse_push_request(
      json{{"device_id", "dev-1"}, {"changes", json::array({valid_put(), update, remove})}}.dump());
  ASSERT_TRUE(std::holds_alternative<PushRequest>(parsed));
  const auto& request = std::get<PushRequest>(parsed);
  EXPECT_EQ(request.device_id, "dev-1");
  ASSERT_EQ(request.entries.size(), 3u);
  for (const auto& entry : request.entries) EXPECT_TRUE(entry.valid) << entry.rejection.message;

  const Change& put = request.entries[0].change;
  EXPECT_EQ(put.op, ChangeOp::kPut);
  EXPECT_EQ(put.base_revision, 3);
  EXPECT_EQ(put.at_ms, 1712345678901);
  // The "$bytes" object passes through into the record unchanged.
  EXPECT_EQ(put.record["img_base64"]["$bytes"], "/9j/4AAQ");

  const Change& change = request.entries[1].change;
  ASSERT_EQ(change.writes.size(), 2u);
  EXPECT_EQ(change.writes[0].path, (std::vector<std::string>{"data", "register"}));
  EXPECT_EQ(change.writes[1].path, (std::vector<std::string>{"name"}));
  EXPECT_EQ(change.base_revision, 0);  // absent: the device never received the record

  EXPECT_EQ(request.entries[2].change.op, ChangeOp::kDelete);
}

TEST(PushRequestParsing, CountsCharactersAndCutsEchoedTextAtACharacter) {
  // 128 characters of two bytes each are an id; "a" and 64 "é" are 65 characters, not 129 bytes.
  json long_ids = valid_put();
  long_ids["id"] = repeat("\u00e9", 128);
  long_ids["record"]["id"] = long_ids["id"];
  long_ids["change_id"] = "a" + repeat("\u00e9", 64);
  json bad_id = valid_put();
  bad_id["change_id"] = "a" + repeat("\u00e9", 200);  // byte 128 falls inside an "é"
  json bad_path = update_with({{"x" + repeat("\u00e9", 200), 1}});
  auto parsed = parse_push_request(json{{"device_id", "d"}, {"changes", {long_ids, bad_id, bad_path}}}.dump());
  ASSERT_TRUE(std::holds_alternative<PushRequest>(parsed));
  const auto& entries = std::get<PushRequest>(parsed).entries;
  EXPECT_TRUE(entries[0].valid) << entries[0].rejection.message;
  ASSERT_FALSE(entries[1].valid);
  EXPECT_EQ(entries[1].rejection.code, "INVALID_CHANGE_ID");
  // The echo keeps kMaxIdLength characters, "a" plus 127 "é", and never splits an "é" into a lone
  // byte.
  EXPECT_EQ(entries[1].change_id, "a" + repeat("\u00e9", 127));
  // The path's segment has 201 characters, more than kMaxPathSegmentLength.
  EXPECT_EQ(entries[2].rejection.code, "INVALID_FIELD_PATH");

  // The answer echoes both and is JSON a client can read.
  PushResult result;
  for (const auto& entry : entries) {
    // Builds the answer by hand from the parsed entries. Each invalid entry is marked rejected so
    // its error is written out.
    result.results.push_back({entry.change_id, entry.valid ? ChangeStatus::kApplied : ChangeStatus::kRejected, 0,
                              false, entry.rejection});
  }
  const json body = json::parse(push_response_json(result));
  EXPECT_EQ(body["results"][1]["change_id"], "a" + repeat("\u00e9", 127));
  // The test expects the path's own text to appear in the message and to survive the dump as
  // intact UTF-8.
  EXPECT_NE(body["results"][2]["error"]["message"].get<std::string>().find("x\u00e9"), std::string::npos);
}

TEST(PushRequestParsing, RefusesBodiesThatAreNoPush) {
  // 200 levels of arrays, far beyond kMaxJsonNesting, in an otherwise well-formed body.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  json too_many = json::array();
  // `<=` yields kMaxChangesPerPush + 1 entries, one past the bound. They can be empty objects
  // because the count is refused before any entry is read.
  for (std::size_t i = 0; i <= kMaxChangesPerPush; ++i) too_many.push_back(json::object());
  // These run in the order the parser checks: broken JSON, too deep, not an object, bad device_id,
  // and then each bad shape of "changes".
  const std::pair<std::string, std::string> bodies[] = {
      {"{\"device_id\": \"d\", \"changes\": [", "INVALID_JSON"},
      {deep, "INVALID_JSON"},
      {"[]", "INVALID_REQUEST"},
      {R"({"changes": []})", "INVALID_DEVICE_ID"},
      {R"({"device_id": 5, "changes": []})", "INVALID_DEVICE_ID"},
      {R"({"device_id": "d"})", "INVALID_REQUEST"},
      {R"({"device_id": "d", "changes": {}})", "INVALID_REQUEST"},
      {json{{"device_id", "d"}, {"changes", too_many}}.dump(), "TOO_MANY_CHANGES"},
  };
  for (const auto& [body, code] : bodies) {
    auto parsed = parse_push_request(body);
    ASSERT_TRUE(std::holds_alternative<Rejection>(parsed)) << body.substr(0, 60);
    EXPECT_EQ(std::get<Rejection>(parsed).code, code) << body.substr(0, 60);
  }
  // Brackets inside strings do not count as nesting.
  json text_with_brackets = valid_put();
  // 500 '[' inside a string value; the body must still parse as a push.
  text_with_brackets["record"]["note"] = std::string(500, '[');
  EXPECT_TRUE(std::holds_alternative<PushRequest>(parse_push_request(push_body(text_with_brackets))));
}

TEST(PullQueryParsing, DefaultsClampsAndRefuses) {
  auto query = std::get<PullQuery>(parse_pull_query("", ""));
  EXPECT_EQ(query.since, 0);
  EXPECT_EQ(query.limit, kDefaultPullLimit);
  // A limit of "0" is clamped up to 1 instead of refused.
  query = std::get<PullQuery>(parse_pull_query("42", "0"));
  EXPECT_EQ(query.since, 42);
  EXPECT_EQ(query.limit, 1u);
  EXPECT_EQ(std::get<PullQuery>(parse_pull_query("1", "999999")).limit, kMaxPullLimit);
  // "-1" and "abc" are not digits, "1e3" has trailing text, and twenty nines overflow
  // std::uint64_t, so each is refused.
  for (auto [since, limit] : {std::pair{"-1", ""}, {"abc", ""}, {"1e3", ""}, {"99999999999999999999", ""}}) {
    ASSERT_TRUE(std::holds_alternative<Rejection>(parse_pull_query(since, limit))) << since;
  }
  EXPECT_EQ(std::get<Rejection>(parse_pull_query("", "ten")).code, "INVALID_LIMIT");
}

TEST(Answers, PullPageCarriesRecordsVerbatimAndTombstonesApart) {
  PullPage page;
  page.revision = 9;
  page.cursor = 7;
  page.more = true;
  // The id holds a quote to show json_text escapes it. The stored record text is spliced in as
  // given and must still parse.
  page.records = {{"images", "i\"1", 6, false, R"({"id":"i\"1","img_base64":{"$bytes":"AAEC"}})"},
                  {"notes", "n1", 7, true, ""}};
  EXPECT_EQ(pull_http_status(page), 200);
  const json body = json::parse(pull_response_json(page));
  EXPECT_EQ(body["cursor"], 7);
  EXPECT_EQ(body["more"], true);
  EXPECT_EQ(body["revision"], 9);
  ASSERT_EQ(body["records"].size(), 1u);
  EXPECT_EQ(body["records"][0]["id"], "i\"1");
  EXPECT_EQ(body["records"][0]["record"]["img_base64"]["$bytes"], "AAEC");
  ASSERT_EQ(body["deleted"].size(), 1u);
  // A tombstone carries table, id and revision only, with no "record" member.
  EXPECT_EQ(body["deleted"][0], (json{{"table", "notes"}, {"id", "n1"}, {"revision", 7}}));

  // A default page still yields both arrays, empty, and "more" as false.
  PullPage empty;
  const json nothing = json::parse(pull_response_json(empty));
  EXPECT_EQ(nothing["records"], json::array());
  EXPECT_EQ(nothing["more"], false);
}

TEST(Answers, ResyncIsA410WithItsReason) {
  PullPage page;
  page.resync = ResyncReason::kCursorTooOld;
  page.revision = 50;
  page.floor = 20;
  EXPECT_EQ(pull_http_status(page), 410);
  const json body = json::parse(pull_response_json(page));
  EXPECT_EQ(body["error"]["code"], "RESYNC");
  EXPECT_EQ(body["error"]["params"], (json{{"reason", "cursor_too_old"}, {"revision", 50}, {"floor", 20}}));
  page.resync = ResyncReason::kCursorAhead;
  // Only the reason changes between the two kinds; the code stays RESYNC.
  EXPECT_EQ(json::parse(pull_response_json(page))["error"]["params"]["reason"], "cursor_ahead");
}

TEST(Answers, PushResultListsEveryEntry) {
  PushResult result;
  result.revision = 12;
  result.results = {{"a", ChangeStatus::kApplied, 11, false, {}},
                    {"b", ChangeStatus::kMerged, 12, true, {}},
                    {"", ChangeStatus::kRejected, 0, false, {"INVALID_ID", "bad"}}};
  const json body = json::parse(push_response_json(result));
  EXPECT_EQ(body["revision"], 12);
  ASSERT_EQ(body["results"].size(), 3u);
  EXPECT_EQ(body["results"][0], (json{{"change_id", "a"}, {"status", "applied"}, {"revision", 11}}));
  // "duplicate" appears only on the entry marked duplicate; the first entry compares equal without
  // it.
  EXPECT_EQ(body["results"][1]["duplicate"], true);
  EXPECT_EQ(body["results"][2]["error"]["code"], "INVALID_ID");
}

}  // namespace
}  // namespace tarnwick::sync
