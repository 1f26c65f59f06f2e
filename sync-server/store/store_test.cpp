// One suite for every backend: accounts, codes, tokens, rate limits, push and pull with their
// idempotency, pages, resync and isolation between users, concurrent instances, a fault planted in
// the database in the middle of a push, and schema versions.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "store/store.h"
#include "store/store_test_support.h"

namespace tarnwick::store {
namespace {

using nlohmann::json;
using test::put;
using test::remove;
using test::request;
using test::update;

// A fixed clock in milliseconds, passed as now_ms throughout, so that expiry, retention age and
// rate-limit windows come out the same in every run.
constexpr std::int64_t kNow = 1'700'000'000'000;

// The parameter is the backend name, "sqlite" or "postgres". Each test gets a new backend from
// make_backend, and store_ is opened on that backend's url.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto backend = test::make_backend(GetParam());
    TARNWICK_BACKEND_OR_BAIL(GetParam(), backend);
    backend_ = std::move(backend.value());
    store_ = open();
  }

  // Opens another Store on the same database. Tests use it to stand in for a second server
  // instance or to reopen existing data. On failure it records a test failure and returns nullptr.
  std::unique_ptr<Store> open() {
    auto store = open_store(backend_->url());
    EXPECT_TRUE(store) << store.error().message;
    return store ? std::move(store.value()) : nullptr;
  }

  // Creates or finds the account and returns its id, or 0 after recording a failure.
  UserId user(const std::string& email) {
    auto created = store_->find_or_create_user(email, kNow);
    EXPECT_TRUE(created) << created.error().message;
    return created ? created.value().id : 0;
  }

  // On failure this records the error and returns an empty PushResult, so the test continues and
  // its later checks fail on the empty result.
  sync::PushResult push_ok(UserId id, const sync::PushRequest& push, std::int64_t now = kNow) {
    auto result = store_->push(id, push, now);
    EXPECT_TRUE(result) << result.error().message;
    return result ? result.value() : sync::PushResult{};
  }

  // On failure this records the error and returns an empty page, on which `more` is presumably
  // false, so page loops end.
  sync::PullPage pull_ok(UserId id, sync::Revision since, PullLimits limits = {}) {
    auto page = store_->pull(id, since, limits);
    EXPECT_TRUE(page) << page.error().message;
    return page ? page.value() : sync::PullPage{};
  }

  // Everything the user has, by "table/id", pulled page by page from `since`.
  std::map<std::string, sync::PulledRecord> pull_all(UserId id, sync::Revision since = 0, PullLimits limits = {}) {
    // A key seen on several pages keeps the entry from the latest page. The guard of 10000 ends
    // the loop if `more` never clears.
    std::map<std::string, sync::PulledRecord> out;
    for (int guard = 0; guard < 10000; ++guard) {
      auto page = pull_ok(id, since, limits);
      for (auto& record : page.records) out[record.table + "/" + record.id] = record;
      since = page.cursor;
      if (!page.more) break;
    }
    return out;
  }

  std::unique_ptr<test::TestBackend> backend_;
  std::unique_ptr<Store> store_;
};

// The address is matched case-insensitively. A second call with a later now_ms finds the same
// account and keeps the first created_at_ms.
TEST_P(StoreTest, AccountsAreFoundByLowerCasedAddress) {
  auto first = store_->find_or_create_user("Ada@Example.ORG", kNow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value().email, "ada@example.org");
  EXPECT_EQ(first.value().created_at_ms, kNow);
  auto again = store_->find_or_create_user("ada@example.org", kNow + 5);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().id, first.value().id);
  EXPECT_EQ(again.value().created_at_ms, kNow);

  EXPECT_EQ(store_->find_user(first.value().id).value()->email, "ada@example.org");
  EXPECT_EQ(store_->find_user_by_email("ADA@example.org").value()->id, first.value().id);
  EXPECT_FALSE(store_->find_user(first.value().id + 1000).value());
  EXPECT_FALSE(store_->find_user_by_email("nobody@example.org").value());
  // An empty address is refused with an error instead of creating an account.
  EXPECT_FALSE(store_->find_or_create_user("", kNow));
}

// Eight threads create the same new address at once. A failed call stores -1, which would make the
// set hold more than one id.
TEST_P(StoreTest, RacingSignUpsGetOneAccount) {
  std::vector<std::thread> threads;
  std::vector<UserId> ids(8);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      auto created = store_->find_or_create_user("race@example.org", kNow);
      ids[i] = created ? created.value().id : -1;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(std::set<UserId>(ids.begin(), ids.end()).size(), 1u);
}

// The second put replaces the first code, 3 attempts replacing 2. Three decrements then give 2, 1
// and 0, and a fourth gives nullopt.
TEST_P(StoreTest, LoginCodesAreReplacedSpentAndUsedOnce) {
  ASSERT_TRUE(store_->put_login_code({"Bob@Example.org", "hash-1", kNow + 600000, 2, kNow}));
  ASSERT_TRUE(store_->put_login_code({"bob@example.org", "hash-2", kNow + 600000, 3, kNow}));  // replaces
  auto code = store_->find_login_code("BOB@example.org");
  ASSERT_TRUE(code && code.value());
  EXPECT_EQ(code.value()->code_hash, "hash-2");
  EXPECT_EQ(code.value()->email, "bob@example.org");
  EXPECT_EQ(code.value()->expires_at_ms, kNow + 600000);

  EXPECT_EQ(store_->decrement_login_code_attempts("bob@example.org").value(), 2);
  EXPECT_EQ(store_->decrement_login_code_attempts("bob@example.org").value(), 1);
  EXPECT_EQ(store_->decrement_login_code_attempts("bob@example.org").value(), 0);
  // EXPECT_FALSE here checks that the optional is empty. An optional holding 0 would still count
  // as true.
  EXPECT_FALSE(store_->decrement_login_code_attempts("bob@example.org").value());  // none left
  EXPECT_FALSE(store_->decrement_login_code_attempts("nobody@example.org").value());

  // hash-1 belongs to the code that was replaced, so it no longer matches and nothing is deleted.
  EXPECT_FALSE(store_->delete_login_code("bob@example.org", "hash-1").value());  // an older code
  EXPECT_TRUE(store_->delete_login_code("bob@example.org", "hash-2").value());
  EXPECT_FALSE(store_->delete_login_code("bob@example.org", "hash-2").value());  // single use
  EXPECT_FALSE(store_->find_login_code("bob@example.org").value());
}

// Eight threads make 5 attempts each, 40 in all, against 5 attempts. A call counts as granted when
// it returns any value, including 0, so the answers 4, 3, 2, 1 and 0 give exactly 5 grants.
TEST_P(StoreTest, ParallelGuessesCannotExceedTheAttempts) {
  ASSERT_TRUE(store_->put_login_code({"eve@example.org", "h", kNow + 1000, 5, kNow}));
  std::atomic<int> granted = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        auto left = store_->decrement_login_code_attempts("eve@example.org");
        if (left && left.value()) ++granted;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(granted.load(), 5);
}

// Covers tokens for two users, a duplicate hash, single and bulk revocation, and shows that
// revoking one user's tokens leaves the other user's tokens alone.
TEST_P(StoreTest, TokensAreFoundAndRevoked) {
  const UserId ada = user("ada@example.org");
  const UserId bob = user("bob@example.org");
  ASSERT_TRUE(store_->put_token({"t1", ada, kNow}));
  ASSERT_TRUE(store_->put_token({"t2", ada, kNow}));
  ASSERT_TRUE(store_->put_token({"t3", bob, kNow}));
  auto duplicate = store_->put_token({"t1", bob, kNow});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().code, StoreErrorCode::kInvalidArgument);

  auto found = store_->find_token("t1");
  ASSERT_TRUE(found && found.value());
  EXPECT_EQ(found.value()->user_id, ada);  // the failed duplicate changed nothing
  EXPECT_EQ(found.value()->created_at_ms, kNow);

  EXPECT_TRUE(store_->revoke_token("t1").value());
  EXPECT_FALSE(store_->revoke_token("t1").value());
  EXPECT_FALSE(store_->find_token("t1").value());
  // t1 was already revoked, so only t2 is left for ada and the count is 1.
  EXPECT_EQ(store_->revoke_all_tokens(ada).value(), 1);
  EXPECT_FALSE(store_->find_token("t2").value());
  EXPECT_TRUE(store_->find_token("t3").value());
}

// start is kNow rounded down to a window: 1,700,000,000,000 minus its remainder of 20,000 gives
// 1,699,999,980,000. start + window - 1 is the last millisecond of that window, so it counts 2;
// start + window opens the next window and counts 1.
TEST_P(StoreTest, RateLimitCountsPerKeyAndWindowAcrossThreads) {
  const std::int64_t window = 60000;
  const std::int64_t start = kNow - kNow % window;
  EXPECT_EQ(store_->hit_rate_limit("code:a", window, start).value(), 1);
  EXPECT_EQ(store_->hit_rate_limit("code:a", window, start + window - 1).value(), 2);
  EXPECT_EQ(store_->hit_rate_limit("code:b", window, start).value(), 1);
  EXPECT_EQ(store_->hit_rate_limit("code:a", window, start + window).value(), 1);  // next window
  // A window of 0 is refused, as hit_rate_limit requires window_ms > 0.
  EXPECT_FALSE(store_->hit_rate_limit("code:a", 0, start));

  // A second store object stands for a second server instance on the same database.
  auto other = open();
  // Six threads make 20 hits each, 120 in all, split between two Store objects. The final hit
  // makes the count 121 only if no hit was lost between instances.
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      Store& target = i % 2 ? *other : *store_;
      for (int j = 0; j < 20; ++j) (void)target.hit_rate_limit("ip:1", window, start + 5);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store_->hit_rate_limit("ip:1", window, start + 5).value(), 121);
}

// The three puts take revisions 1, 2 and 3, one per entry, and the push reports the highest of
// them. The second push's update and remove take 4 and 5.
TEST_P(StoreTest, PushThenPullRoundTripsRecordsAndTombstones) {
  const UserId ada = user("ada@example.org");
  // Picture bytes travel as tagged base64 and come back exactly.
  const json image = {{"id", "i1"}, {"img_base64", {{"$bytes", "/9j/4AAQSkZJRgABAQ=="}}}, {"type", ""}, {"timestamp", 5}};
  auto pushed = push_ok(ada, request("dev-a", {put("c1", "images", "i1", image),
                                              put("c2", "notes", "n1", {{"name", "first"}, {"status", ""}}),
                                              put("c3", "notes", "n2", {{"name", "gone"}})}));
  ASSERT_EQ(pushed.results.size(), 3u);
  EXPECT_EQ(pushed.revision, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pushed.results[i].status, sync::ChangeStatus::kApplied);
    EXPECT_EQ(pushed.results[i].revision, i + 1);
  }

  pushed = push_ok(ada, request("dev-b", {update("c4", "notes", "n1", {"name"}, "renamed", 2),
                                         remove("c5", "notes", "n2", 3)}));
  EXPECT_EQ(pushed.revision, 5);

  auto all = pull_all(ada);
  ASSERT_EQ(all.size(), 3u);
  // The tagged "$bytes" object comes back exactly as it was sent.
  EXPECT_EQ(json::parse(all["images/i1"].record_json), image);
  // The pulled record also carries "id": "n1", although the put did not send it, and it keeps
  // "status" beside the renamed "name".
  EXPECT_EQ(json::parse(all["notes/n1"].record_json),
            (json{{"id", "n1"}, {"name", "renamed"}, {"status", ""}}));
  EXPECT_EQ(all["notes/n1"].revision, 4);
  // The deleted note stays in the pull as a tombstone with the revision of its delete, and counts
  // as one of the three entries.
  EXPECT_TRUE(all["notes/n2"].deleted);
  EXPECT_EQ(all["notes/n2"].revision, 5);

  // A device that had pulled up to 3 gets only what changed after.
  auto page = pull_ok(ada, 3);
  EXPECT_EQ(page.records.size(), 2u);
  EXPECT_EQ(page.cursor, 5);
  EXPECT_FALSE(page.more);
  EXPECT_EQ(page.revision, 5);
  // A cursor equal to the user's revision gets an empty page, not a resync; only a cursor above
  // the revision gets a resync.
  EXPECT_TRUE(pull_ok(ada, 5).records.empty());
}

// Device A changes data.register and device B changes data.answered_wright of the same record.
// Under the merge rules, both field writes end up in the record.
TEST_P(StoreTest, ConcurrentFieldEditsFromTwoDevicesBothSurvive) {
  const UserId ada = user("ada@example.org");
  push_ok(ada, request("A", {put("c1", "contents", "k1", {{"data", {{"register", 1}, {"answered_wright", 0}}}})}));
  push_ok(ada, request("A", {update("c2", "contents", "k1", {"data", "register"}, 2, 1, 5000)}));
  auto merged = push_ok(ada, request("B", {update("c3", "contents", "k1", {"data", "answered_wright"}, 1, 1, 4000)}));
  EXPECT_EQ(merged.results[0].status, sync::ChangeStatus::kApplied);
  auto all = pull_all(ada);
  EXPECT_EQ(json::parse(all["contents/k1"].record_json)["data"], (json{{"register", 2}, {"answered_wright", 1}}));
}

TEST_P(StoreTest, RepeatedChangeIdsGiveTheEarlierAnswerAndChangeNothing) {
  const UserId ada = user("ada@example.org");
  const auto batch = request("A", {put("c1", "notes", "n1", {{"name", "a"}}), update("c2", "notes", "n1", {"name"}, "b", 1)});
  auto first = push_ok(ada, batch);
  ASSERT_EQ(first.revision, 2);

  // The answer was lost on the way: the device sends the same batch again. The answers are the
  // earlier ones; the record keeps its data and takes one new revision, so the device pulls it.
  auto second = push_ok(ada, batch);
  EXPECT_EQ(second.revision, 3);
  ASSERT_EQ(second.results.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(second.results[i].duplicate);
    EXPECT_EQ(second.results[i].status, first.results[i].status);
    EXPECT_EQ(second.results[i].revision, first.results[i].revision);
    EXPECT_EQ(second.results[i].change_id, first.results[i].change_id);
    EXPECT_EQ(second.results[i].record_revision, 3);
  }
  auto pulled = pull_all(ada)["notes/n1"];
  EXPECT_EQ(pulled.revision, 3);
  EXPECT_EQ(json::parse(pulled.record_json)["name"], "b");
  // Same id twice in one push, and an old id carrying different content: neither changes the data,
  // and the record that took a revision in this push takes no second one.
  auto third = push_ok(ada, request("A", {put("c3", "notes", "n1", {{"name", "c"}}, 3, 9000),
                                          put("c3", "notes", "n1", {{"name", "d"}}, 4, 9500),
                                          update("c1", "notes", "n1", {"name"}, "e", 4, 9900)}));
  // The first c3 is new and takes revision 4 for n1. The second c3 in the same push, and the old
  // id c1, are both duplicates: they leave the name at "c" and give n1 no second revision.
  EXPECT_FALSE(third.results[0].duplicate);
  EXPECT_TRUE(third.results[1].duplicate);
  EXPECT_TRUE(third.results[2].duplicate);
  EXPECT_EQ(third.results[2].record_revision, 4);
  EXPECT_EQ(third.revision, 4);
  EXPECT_EQ(json::parse(pull_all(ada)["notes/n1"].record_json)["name"], "c");
  // A repeated change of a key the server holds no row of takes nothing.
  auto unknown = push_ok(ada, request("A", {remove("c9", "notes", "gone", 0)}));
  // The server holds no row for "gone", so the repeated delete reports record_revision 0 and the
  // user's revision does not move.
  auto again = push_ok(ada, request("A", {remove("c9", "notes", "gone", 0)}));
  EXPECT_EQ(again.results[0].record_revision, 0);
  EXPECT_EQ(again.revision, unknown.revision);
}

// An entry that already carries a rejection keeps its place in the results, first here. Only the
// put is applied, so the revision is 1.
TEST_P(StoreTest, RejectedEntriesKeepTheirPlaceAndApplyNothing) {
  const UserId ada = user("ada@example.org");
  sync::PushRequest push = request("A", {put("c1", "notes", "n1", {{"name", "a"}})});
  sync::PushEntry bad;
  bad.change_id = "c0";
  bad.rejection = {"UNKNOWN_TABLE", "no such table"};
  push.entries.insert(push.entries.begin(), bad);
  auto result = push_ok(ada, push);
  ASSERT_EQ(result.results.size(), 2u);
  EXPECT_EQ(result.results[0].status, sync::ChangeStatus::kRejected);
  EXPECT_EQ(result.results[0].rejection.code, "UNKNOWN_TABLE");
  EXPECT_EQ(result.results[1].status, sync::ChangeStatus::kApplied);
  EXPECT_EQ(result.revision, 1);
}

// page_sizes lists the number of rows expected on each successive page for these limits.
struct PageCase {
  std::size_t max_records;
  std::size_t max_bytes;
  std::vector<std::size_t> page_sizes;
};

// The ten puts take revisions 1 to 10. Deleting n3 gives it revision 11, so revision 4 no longer
// appears in any pull and the expected order skips it.
TEST_P(StoreTest, PagesCoverEveryRowOnceInRevisionOrder) {
  const UserId ada = user("ada@example.org");
  std::vector<sync::Change> changes;
  for (int i = 0; i < 10; ++i) {
    // Records of about 1000 bytes; the 8th is far larger than a page may be.
    const std::size_t filler = i == 7 ? 5000 : 980;
    changes.push_back(put("c" + std::to_string(i), "notes", "n" + std::to_string(i),
                          {{"text", std::string(filler, 'x')}}));
  }
  push_ok(ada, request("A", changes));
  push_ok(ada, request("A", {remove("d1", "notes", "n3", 4)}));  // n3 moves to the end as a tombstone

  // Worked case {100, 2500}: rows of about 1000 bytes fit two to a page, giving 1,2 | 3,5 | 6,7.
  // The 5000-byte n7 at revision 8 comes next and, as the first row of its page, goes alone. Then
  // 9 and 10 fill about 2000 bytes and the tombstone 11 adds nothing, giving 3.
  const PageCase cases[] = {
      {1, 1 << 20, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {3, 1 << 20, {3, 3, 3, 1}},
      {10, 1 << 20, {10}},
      {11, 1 << 20, {10}},
      {100, 2500, {2, 2, 2, 1, 3}},  // the large record goes alone; the tombstone takes no room
  };
  for (const auto& test : cases) {
    SCOPED_TRACE("max_records " + std::to_string(test.max_records) + ", max_bytes " + std::to_string(test.max_bytes));
    std::vector<std::size_t> sizes;
    std::vector<sync::Revision> revisions;
    sync::Revision since = 0;
    for (int guard = 0; guard < 50; ++guard) {
      auto page = pull_ok(ada, since, {test.max_records, test.max_bytes});
      sizes.push_back(page.records.size());
      for (const auto& record : page.records) revisions.push_back(record.revision);
      if (!page.records.empty()) {
        // A page that has rows ends with its cursor at the last row's revision, so the next pull
        // starts right after it.
        EXPECT_EQ(page.cursor, page.records.back().revision);
      }
      since = page.cursor;
      if (!page.more) break;
    }
    EXPECT_EQ(sizes, test.page_sizes);
    const std::vector<sync::Revision> expected = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(revisions, expected);
  }
}

TEST_P(StoreTest, StaleOrForeignCursorsGetAResyncAnswer) {
  const UserId ada = user("ada@example.org");
  push_ok(ada, request("A", {put("c1", "notes", "n1", {{"a", 1}}), put("c2", "notes", "n2", {{"a", 2}}),
                             put("c3", "notes", "n3", {{"a", 3}})}));
  // A cursor of 4 when the user is at revision 3 is ahead of anything the store has handed out.
  EXPECT_EQ(pull_ok(ada, 4).resync, sync::ResyncReason::kCursorAhead);

  // n1 is deleted long ago; n2 recently.
  const std::int64_t long_ago = kNow - 100LL * 86400000;
  // 100 days exceeds the default 90-day tombstone retention, so only n1's tombstone (revision 4)
  // is purged, and the user's floor rises to 4.
  push_ok(ada, request("A", {remove("d1", "notes", "n1", 1)}), long_ago);  // revision 4
  push_ok(ada, request("A", {remove("d2", "notes", "n2", 2)}), kNow);      // revision 5
  auto purged = store_->purge_expired(kNow, RetentionPolicy{});
  ASSERT_TRUE(purged) << purged.error().message;
  EXPECT_EQ(purged.value().tombstones, 1);

  // A cursor of 3 is below the floor of 4, so the device may have missed the purged delete and
  // must resync. A cursor of 4 had already seen that delete.
  auto stale = pull_ok(ada, 3);
  EXPECT_EQ(stale.resync, sync::ResyncReason::kCursorTooOld);
  EXPECT_EQ(stale.floor, 4);
  EXPECT_EQ(stale.revision, 5);
  EXPECT_EQ(pull_ok(ada, 4).resync, sync::ResyncReason::kNone);  // it had seen the purged delete
  auto full = pull_all(ada, 0);  // a full pull is always served
  EXPECT_EQ(full.size(), 2u);
  EXPECT_FALSE(full.contains("notes/n1"));
  EXPECT_TRUE(full["notes/n2"].deleted);

  // A copy of the purged record, sent by a device that had received it, stays gone.
  auto stale_put = push_ok(ada, request("B", {put("c9", "notes", "n1", {{"a", 1}}, 1)}));
  EXPECT_EQ(stale_put.results[0].status, sync::ChangeStatus::kIgnored);
  EXPECT_FALSE(pull_all(ada, 0).contains("notes/n1"));
}

// The code that expired at kNow - 1 goes, and so does the window at kNow - 5000. The current
// window survives, so the next hit counts 2. The push from 40 days ago is older than the 30-day
// change-id retention, so its one answer is purged.
TEST_P(StoreTest, PurgeRemovesExpiredCodesWindowsAndOldChangeIds) {
  const UserId ada = user("ada@example.org");
  ASSERT_TRUE(store_->put_login_code({"old@example.org", "h", kNow - 1, 3, kNow - 1000}));
  ASSERT_TRUE(store_->put_login_code({"new@example.org", "h", kNow + 1000, 3, kNow}));
  (void)store_->hit_rate_limit("k", 1000, kNow - 5000);
  (void)store_->hit_rate_limit("k", 1000, kNow);
  push_ok(ada, request("A", {put("c1", "notes", "n1", {{"a", 1}})}), kNow - 40LL * 86400000);
  auto report = store_->purge_expired(kNow, RetentionPolicy{});
  ASSERT_TRUE(report);
  EXPECT_EQ(report.value().login_codes, 1);
  EXPECT_EQ(report.value().rate_limit_windows, 1);
  EXPECT_EQ(report.value().change_ids, 1);
  EXPECT_FALSE(store_->find_login_code("old@example.org").value());
  EXPECT_TRUE(store_->find_login_code("new@example.org").value());
  EXPECT_EQ(store_->hit_rate_limit("k", 1000, kNow).value(), 2);
}

// Ada and Bob use the same record id and the same change id c1. Bob's c1 is not a duplicate of
// Ada's, and his two entries take revisions 1 and 2 of his own, while Ada stays at 1.
TEST_P(StoreTest, UsersSeeAndWriteOnlyTheirOwnRecords) {
  const UserId ada = user("ada@example.org");
  const UserId bob = user("bob@example.org");
  push_ok(ada, request("A", {put("c1", "notes", "same-id", {{"owner", "ada"}})}));
  // Bob's device uses the same record id and even the same change id.
  auto bobs = push_ok(bob, request("B", {put("c1", "notes", "same-id", {{"owner", "bob"}}),
                                         remove("c2", "notes", "same-id", 1)}));
  EXPECT_FALSE(bobs.results[0].duplicate);
  EXPECT_EQ(bobs.revision, 2);

  auto adas = pull_all(ada);
  ASSERT_EQ(adas.size(), 1u);
  EXPECT_EQ(json::parse(adas["notes/same-id"].record_json)["owner"], "ada");
  EXPECT_EQ(pull_ok(ada, 0).revision, 1);
  EXPECT_TRUE(pull_all(bob)["notes/same-id"].deleted);

  // An id with no account makes both push and pull fail instead of creating or reading anything.
  EXPECT_FALSE(store_->push(999999, request("X", {}), kNow));
  EXPECT_FALSE(store_->pull(999999, 0, {}));
}

// Four writers, split over two Store objects, each make 15 pushes of 2 entries: 120 entries that
// must take revisions 1 to 120, each exactly once. Meanwhile a reader pulls pages of 7 from its
// cursor. What it collects must equal a full pull done afterwards, so no committed row is skipped
// past by a cursor.
TEST_P(StoreTest, TwoInstancesNeverHandOutTheSameRevisionAndPullsMissNothing) {
  const UserId ada = user("ada@example.org");
  auto second_instance = open();
  constexpr int kWriters = 4;
  constexpr int kPushes = 15;
  std::atomic<bool> writing = true;
  std::map<std::string, sync::Revision> seen;  // what a device pulling all along ends up with
  std::thread reader([&] {
    sync::Revision cursor = 0;
    auto drain = [&] {
      while (true) {
        auto page = store_->pull(ada, cursor, {7, 1 << 20});
        if (!page) return;
        for (const auto& record : page.value().records) seen[record.table + "/" + record.id] = record.revision;
        cursor = page.value().cursor;
        if (!page.value().more) return;
      }
    };
    while (writing) drain();
    drain();
  });
  std::vector<std::thread> writers;
  std::vector<std::vector<sync::Revision>> revisions(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Store& target = w % 2 ? *second_instance : *store_;
      for (int p = 0; p < kPushes; ++p) {
        const std::string key = std::to_string(w) + "-" + std::to_string(p);
        auto result = target.push(ada, request("w" + std::to_string(w),
                                               {put("a" + key, "notes", "n" + key, {{"w", w}}),
                                                put("b" + key, "contents", "k" + key, {{"p", p}})}),
                                  kNow);
        // Inside the thread this ASSERT only leaves the lambda. The failure is still recorded, but
        // the other threads carry on.
        ASSERT_TRUE(result) << result.error().message;
        for (const auto& item : result.value().results) revisions[w].push_back(item.revision);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();

  std::set<sync::Revision> all;
  for (const auto& list : revisions) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kWriters * kPushes * 2));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kWriters * kPushes * 2);

  std::map<std::string, sync::Revision> expected;
  for (const auto& [key, record] : pull_all(ada)) expected[key] = record.revision;
  EXPECT_EQ(seen, expected);
}

TEST_P(StoreTest, APushThatFailsMidwayLeavesNothing) {
  const UserId ada = user("ada@example.org");
  push_ok(ada, request("A", {put("c0", "notes", "n0", {{"v", 0}})}));
  // The database itself refuses the third row of the next push.
  const std::string plant = GetParam() == "sqlite"
      ? "CREATE TRIGGER fault BEFORE INSERT ON records WHEN NEW.id = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'planted fault'); END"
      : "CREATE FUNCTION fault() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.id = 'poison' THEN RAISE EXCEPTION 'planted fault'; END IF; RETURN NEW; END $$; "
        "CREATE TRIGGER fault BEFORE INSERT ON records FOR EACH ROW EXECUTE FUNCTION fault()";
  // Each backend gets its own trigger syntax. Either way the database raises an error while
  // inserting the third entry's record, "poison", after the first two entries have been processed.
  ASSERT_TRUE(backend_->exec_sql(plant));
  const auto batch = request("A", {update("c1", "notes", "n0", {"v"}, 1, 1), put("c2", "notes", "n1", {{"v", 1}}),
                                   put("c3", "notes", "poison", {{"v", 2}}), put("c4", "notes", "n3", {{"v", 3}})});
  auto failed = store_->push(ada, batch, kNow);
  ASSERT_FALSE(failed);

  // After the failure only n0 remains, still with v = 0 and the user at revision 1. The update and
  // the put before the fault were rolled back.
  auto all = pull_all(ada);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(json::parse(all["notes/n0"].record_json)["v"], 0);
  EXPECT_EQ(pull_ok(ada, 0).revision, 1);

  // The change ids were not kept either: the retry after the fault is gone applies everything.
  ASSERT_TRUE(backend_->exec_sql("DROP TRIGGER fault" + std::string(GetParam() == "sqlite" ? "" : " ON records")));
  // PostgreSQL's DROP TRIGGER needs the table name, SQLite's does not. Because the failed push
  // kept no change ids, the retry applies all four entries, at revisions 2 to 5, none of them a
  // duplicate.
  auto retried = push_ok(ada, batch);
  for (const auto& item : retried.results) {
    EXPECT_FALSE(item.duplicate);
    EXPECT_EQ(item.status, sync::ChangeStatus::kApplied);
  }
  EXPECT_EQ(retried.revision, 5);
}

// A reopened store finds its data again. After schema_version is raised to 99, a version newer
// than this code's, open_store refuses the database as kCorrupt.
TEST_P(StoreTest, ReopensItsDataAndRefusesANewerSchema) {
  const UserId ada = user("ada@example.org");
  push_ok(ada, request("A", {put("c1", "notes", "n1", {{"v", 1}})}));
  store_.reset();
  store_ = open();
  ASSERT_TRUE(store_);
  EXPECT_TRUE(store_->health());
  EXPECT_EQ(pull_all(ada).size(), 1u);

  store_.reset();
  ASSERT_TRUE(backend_->exec_sql("UPDATE schema_version SET version = 99"));
  auto refused = open_store(backend_->url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, StoreErrorCode::kCorrupt);
}

// The name generator turns the parameter into the test-name suffix, so runs show up as …/sqlite
// and …/postgres.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A scheme open_store does not know is kInvalidArgument. A SQLite file in a missing directory and
// a PostgreSQL server at an unreachable socket are both kUnavailable.
TEST(OpenStore, RefusesUnknownSchemesAndUnreachableDatabases) {
  auto unknown = open_store("mysql://localhost/db");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, StoreErrorCode::kInvalidArgument);
  auto missing_dir = open_store("sqlite:/nonexistent-dir/for/sure/sync.db");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().code, StoreErrorCode::kUnavailable);
  auto no_server = open_store("postgresql:///db?host=/nonexistent-dir&port=1");
  ASSERT_FALSE(no_server);
  EXPECT_EQ(no_server.error().code, StoreErrorCode::kUnavailable);
  // A private in-memory SQLite database needs no file, so it always opens here.
  EXPECT_TRUE(open_store("sqlite::memory:"));
}

}  // namespace
}  // namespace tarnwick::store
