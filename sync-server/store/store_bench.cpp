// Sync storage throughput on both backends: pushing 10,000 new records (in pushes of 500), field
// updates of existing records, and pulling 10,000 records page by page. Each figure has a floor
// measured in the same run: the same rows written by plain prepared INSERTs in transactions of 500
// (no merge rules, no idempotency rows), so the ratio shows what the sync layer costs.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/testing/test_database.h"

namespace tarnwick::store {
namespace {

using nlohmann::json;

// Each benchmark iteration writes or reads kRecords rows in kRecords / kPerPush = 10000 / 500 = 20
// batches, and every benchmark reports kRecords items per iteration.
constexpr int kRecords = 10000;
constexpr int kPerPush = 500;

// A note-sized record, as the interface writes it.
json note_record(int i) {
  // Every note gets a distinct timestamp, and each note after the first points through sibling_of
  // at the note before it; note 0 gets an empty sibling_of.
  return {{"id", "note-" + std::to_string(i)},
          {"name", "Note number " + std::to_string(i)},
          {"timestamp", 1712345678901 + i},
          {"notebook_id", "nb-1"},
          {"child_of", ""},
          {"sibling_of", i ? "note-" + std::to_string(i - 1) : ""},
          {"status", ""},
          {"selected", true},
          {"show_children", false},
          {"settings", {{"bold", false}, {"strike", false}, {"color", "none"}, {"font_color", "none"}}}};
}

// Builds one push of `count` consecutive notes starting at `first`, with change ids "<tag>-<i>". A
// new tag therefore gives change ids the store has not seen, while reusing a tag for the same user
// would have every entry answered as a duplicate that changes nothing. The same id is set on both
// the entry and its change.
sync::PushRequest batch(int first, int count, const std::string& tag, bool updates) {
  sync::PushRequest request;
  request.device_id = "bench";
  for (int i = first; i < first + count; ++i) {
    sync::PushEntry entry;
    entry.valid = true;
    entry.change_id = tag + "-" + std::to_string(i);
    entry.change.change_id = entry.change_id;
    entry.change.table = "notes";
    entry.change.id = "note-" + std::to_string(i);
    // Only entry 0 has at_ms equal to the now_ms that push_all passes. Every later entry is i ms
    // ahead of it, so those entries meet the clock cap that now_ms sets in push.
    entry.change.at_ms = 2000000000000 + i;
    // An update writes only settings.bold of an existing note, while a put carries the whole
    // note_record of that index.
    if (updates) {
      entry.change.op = sync::ChangeOp::kUpdate;
      entry.change.writes.push_back({{"settings", "bold"}, true});
    } else {
      entry.change.op = sync::ChangeOp::kPut;
      entry.change.record = note_record(i);
    }
    request.entries.push_back(std::move(entry));
  }
  return request;
}

// A database to measure on, made fresh for each benchmark.
struct Target {
  // The url is in the form open_store accepts. Only one of the two backing fields is set,
  // depending on the backend kind.
  std::string url;
  std::filesystem::path directory;                            // SQLite
  std::unique_ptr<testing::ScratchPostgresSchema> schema;     // PostgreSQL
  // The error_code overload of remove_all does not throw, so a directory that cannot be removed is
  // left behind silently instead of ending the run.
  ~Target() {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
  }
};

// On failure this returns nullptr with `error` filled in, and the callers turn that into a skipped
// benchmark. Any kind other than "sqlite" takes the PostgreSQL path.
std::unique_ptr<Target> make_target(const std::string& kind, std::string& error) {
  auto target = std::make_unique<Target>();
  if (kind == "sqlite") {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer from pattern.data().
    // Afterwards pattern holds the path of the new, unique directory.
    if (!mkdtemp(pattern.data())) {
      error = "mkdtemp failed";
      return nullptr;
    }
    target->directory = pattern;
    target->url = "sqlite:" + (target->directory / "sync.db").string();
    return target;
  }
  auto base = testing::test_postgres_url();
  if (!base) {
    error = base.error().message;
    return nullptr;
  }
  auto schema = testing::ScratchPostgresSchema::create(base.value());
  if (!schema) {
    error = schema.error().message;
    return nullptr;
  }
  target->schema = std::move(schema.value());
  target->url = target->schema->url();
  return target;
}

// target is declared first, so it is destroyed last: the store is closed before Target's
// destructor removes the SQLite directory.
struct Opened {
  std::unique_ptr<Target> target;
  std::unique_ptr<Store> store;
};

// On failure this marks the run skipped and returns with a null store. Each caller checks store
// and returns before entering the timed loop.
Opened open_for(benchmark::State& state, const std::string& kind) {
  std::string error;
  Opened out;
  out.target = make_target(kind, error);
  if (!out.target) {
    state.SkipWithError(("no " + kind + ": " + error).c_str());
    return out;
  }
  auto store = open_store(out.target->url);
  if (!store) {
    state.SkipWithError(store.error().message.c_str());
    return out;
  }
  out.store = std::move(store.value());
  return out;
}

// The pushes that write kRecords changes; built outside the timed part.
std::vector<sync::PushRequest> pushes(const std::string& tag, bool updates) {
  // For kRecords = 10000 and kPerPush = 500 this builds 20 requests, with first running 0, 500, …,
  // 9500.
  std::vector<sync::PushRequest> out;
  for (int first = 0; first < kRecords; first += kPerPush) out.push_back(batch(first, kPerPush, tag, updates));
  return out;
}

// Pushes the requests in order and stops at the first one that fails. The false return lets the
// caller leave the timed loop, since the run has already been marked skipped.
bool push_all(benchmark::State& state, Store& store, UserId user, const std::vector<sync::PushRequest>& requests) {
  for (const auto& request : requests) {
    auto pushed = store.push(user, request, 2000000000000);
    if (!pushed) {
      state.SkipWithError(pushed.error().message.c_str());
      return false;
    }
  }
  return true;
}

// Each iteration signs up a new account (u0@…, u1@…, …) while timing is paused. Because change ids
// and records belong to one user, the same prebuilt requests then create 10000 new records every
// round.
void BM_PushNewRecords(benchmark::State& state, const std::string& kind) {
  auto opened = open_for(state, kind);
  if (!opened.store) return;
  const auto requests = pushes("p", false);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const UserId user = opened.store->find_or_create_user("u" + std::to_string(round++) + "@bench.test", 1).value().id;
    state.ResumeTiming();
    if (!push_all(state, *opened.store, user, requests)) return;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The 10000 notes are written once, before and outside the timed loop. Each round then uses the
// tag u0, u1, … so its change ids are new; repeated ids would be answered from the idempotency
// rows and measure nothing.
void BM_PushFieldUpdates(benchmark::State& state, const std::string& kind) {
  auto opened = open_for(state, kind);
  if (!opened.store) return;
  const UserId user = opened.store->find_or_create_user("u@bench.test", 1).value().id;
  if (!push_all(state, *opened.store, user, pushes("p", false))) return;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto requests = pushes("u" + std::to_string(round++), true);
    state.ResumeTiming();
    if (!push_all(state, *opened.store, user, requests)) return;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Reads the user's records page by page from since = 0, following each page's cursor until more is
// false.
void BM_PullAllRecords(benchmark::State& state, const std::string& kind) {
  auto opened = open_for(state, kind);
  if (!opened.store) return;
  const UserId user = opened.store->find_or_create_user("u@bench.test", 1).value().id;
  if (!push_all(state, *opened.store, user, pushes("p", false))) return;
  for (auto _ : state) {
    sync::Revision since = 0;
    std::size_t rows = 0;
    while (true) {
      // 8u << 20 is 8,388,608 bytes. A note is a few hundred bytes, so the 1000-record limit binds
      // first and the 10000 notes come in 10 pages.
      auto page = opened.store->pull(user, since, {1000, 8u << 20});
      if (!page) {
        state.SkipWithError(page.error().message.c_str());
        return;
      }
      rows += page.value().records.size();
      since = page.value().cursor;
      if (!page.value().more) break;
    }
    // A pull that returns a different row count than was pushed marks the run skipped instead of
    // reporting a misleading time.
    if (rows != kRecords) state.SkipWithError("pull lost rows");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The floor: the same rows, plain INSERTs, same transaction size and durability settings.
void BM_FloorPlainInserts(benchmark::State& state, const std::string& kind) {
  // This works directly on a database made by make_target, with no Store involved. The rows are
  // serialised to text before the timed loop so that JSON dumping is not part of the floor.
  std::string error;
  auto target = make_target(kind, error);
  if (!target) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::string> bodies;
  for (int i = 0; i < kRecords; ++i) bodies.push_back(note_record(i).dump());
  // The key includes round, so every iteration inserts new rows instead of colliding with the rows
  // of earlier rounds.
  const char* create = "CREATE TABLE rows (round INTEGER, id TEXT, body TEXT, PRIMARY KEY (round, id))";
  int round = 0;
  if (kind == "sqlite") {
    sqlite3* db = nullptr;
    // floor.db sits in the same scratch directory as the store's file, so Target's destructor
    // removes it too.
    sqlite3_open((target->directory / "floor.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, create, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (auto _ : state) {
      ++round;
      for (int first = 0; first < kRecords; first += kPerPush) {
        // BEGIN IMMEDIATE takes the write lock at the start of the transaction, just as each push
        // does.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = first; i < first + kPerPush; ++i) {
          const std::string id = "note-" + std::to_string(i);
          sqlite3_bind_int(insert, 1, round);
          // The id is copied (SQLITE_TRANSIENT) because its string is rebuilt on every row. The
          // body is bound without a copy (SQLITE_STATIC) because `bodies` outlives the statement.
          sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(insert, 3, bodies[i].c_str(), -1, SQLITE_STATIC);
          sqlite3_step(insert);
          // Resetting lets the same prepared statement run for the next row. The old bindings stay
          // in place until the next row overwrites them.
          sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
  } else {
    // This connects to the scratch schema's URL, so the floor table lives beside the store's
    // tables and goes away with that schema.
    PGconn* connection = PQconnectdb(target->url.c_str());
    PQclear(PQexec(connection, create));
    // The three parameter types are left to the server to infer. Every value is then sent as text,
    // so round goes as its decimal string.
    PQclear(PQprepare(connection, "ins", "INSERT INTO rows VALUES ($1, $2, $3)", 3, nullptr));
    for (auto _ : state) {
      ++round;
      const std::string round_text = std::to_string(round);
      for (int first = 0; first < kRecords; first += kPerPush) {
        PQclear(PQexec(connection, "BEGIN"));
        for (int i = first; i < first + kPerPush; ++i) {
          const std::string id = "note-" + std::to_string(i);
          const char* values[] = {round_text.c_str(), id.c_str(), bodies[i].c_str()};
          PQclear(PQexecPrepared(connection, "ins", 3, values, nullptr, nullptr, 0));
        }
        PQclear(PQexec(connection, "COMMIT"));
      }
    }
    PQfinish(connection);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Both backends run in this order: the floor first, then push, update and pull. Real time is
// measured because most of the work happens inside the database (for PostgreSQL, in another
// process), where CPU time of this process would miss it.
BENCHMARK_CAPTURE(BM_FloorPlainInserts, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PushNewRecords, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PushFieldUpdates, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PullAllRecords, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FloorPlainInserts, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PushNewRecords, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PushFieldUpdates, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PullAllRecords, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick::store

// Provides main, which runs every registered benchmark.
BENCHMARK_MAIN();
