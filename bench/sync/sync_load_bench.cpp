// Load generator for tarnwick-sync: starts the server as its own process on loopback (SQLite, then
// a private PostgreSQL), signs in simulated users, and measures with 100 devices
//   - push, saturated: every device pushes batches back to back (changes accepted per second);
//   - push, at a fixed rate: devices push on a schedule (p50/p99 from the scheduled send time);
//   - full pull of 10,000 records: client wall time and the server's own time (Server-Timing);
//   - pull, saturated: every device pulls a full copy over and over (records per second).
// Every phase is bounded in count and in time; each is repeated and the median reported.
// Usage: sync_load_bench [--backend sqlite|postgres|both] [--devices 100] [--users 50] [--batch 20]
//        [--rate 5000] [--seconds 5] [--repetitions 3] [--pull-records 10000] [--threads N]
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "load_client.h"
#include "server_process.h"
#include "store/testing/postgres_instance.h"

using namespace tarnwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Defaults give 100 devices on 50 accounts pushing batches of 20, a 5000 changes per second
// fixed-rate phase, 5-second phases, 3 repetitions and a 10,000-record pull.
struct Options {
  std::string backend = "both";
  int devices = 100;
  int users = 50;
  int batch = 20;
  int rate = 5000;  // changes per second in the fixed-rate phase
  double seconds = 5;
  int repetitions = 3;
  int pull_records = 10000;
  // Passed on as text to the server's threads setting only when set.
  std::string threads;  // server workers; empty: the server's default
  // The server path is a build-time macro unless --server replaces it.
  std::string binary = TARNWICK_SYNC_BINARY;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `task` on a fresh io_context until it and everything it spawned are done.
void run(const std::function<net::awaitable<void>(net::io_context&)>& task) {
  // Each call uses a fresh io_context; io.run returns once no work is left, and an exception that
  // ended the task is rethrown on the calling thread.
  net::io_context io;
  std::exception_ptr failure;
  net::co_spawn(io, task(io), [&failure](std::exception_ptr error) { failure = error; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

// Returns fields without braces so callers can put an "id" field before them inside the record
// object.
std::string record_text(int n) {
  // About 300 bytes, like a short note with its bookkeeping fields.
  return "\"name\":\"Note " + std::to_string(n) +
         "\",\"parent\":\"root\",\"type\":\"note\",\"owner\":\"bench\",\"text\":\"" + std::string(200, 'x') + "\"";
}

// A device's state lasts across phases and repetitions: sequence keeps rising, so change ids stay
// unique, and own_ids lists every record it created.
struct Device {
  std::string id;
  std::string token;
  int sequence = 0;
  std::vector<std::string> own_ids;  // for updates of earlier records
};

// A push body of `batch` changes: four in five create records, one in five updates an earlier one.
std::string push_body(Device& device, int batch) {
  // Every change in the body carries the same "at" timestamp, taken once per body.
  std::string body = "{\"device_id\":\"" + device.id + "\",\"changes\":[";
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (int i = 0; i < batch; ++i) {
    const int n = ++device.sequence;
    const std::string change_id = device.id + "-c" + std::to_string(n);
    if (i > 0) body += ',';
    // Every fifth change number updates one of the device's own records, chosen as own_ids[n %
    // size]; a fresh device with batch 20 creates r1 to r4, then change 5 updates own_ids[5 % 4],
    // which is r2, giving 16 creates and 4 updates per batch.
    if (n % 5 == 0 && !device.own_ids.empty()) {
      const std::string& target = device.own_ids[static_cast<std::size_t>(n) % device.own_ids.size()];
      body += "{\"change_id\":\"" + change_id + "\",\"op\":\"update\",\"table\":\"notes\",\"id\":\"" + target +
              "\",\"at\":" + std::to_string(now) + ",\"fields\":{\"name\":\"renamed " + std::to_string(n) + "\"}}";
    } else {
      const std::string id = device.id + "-r" + std::to_string(n);
      device.own_ids.push_back(id);
      body += "{\"change_id\":\"" + change_id + "\",\"op\":\"put\",\"table\":\"notes\",\"id\":\"" + id +
              "\",\"at\":" + std::to_string(now) + ",\"record\":{\"id\":\"" + id + "\"," + record_text(n) + "}}";
    }
  }
  return body + "]}";
}

// Counts matches that may overlap, since each search restarts one character after the last match.
int count_of(const std::string& text, const char* needle) {
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

struct PushFigures {
  double changes_per_second = 0;
  double p50 = 0, p99 = 0;
  long errors = 0;
};

// Every device pushes back to back until the time is up (or 2,000 pushes each).
PushFigures push_saturated(unsigned short port, std::vector<Device>& devices, const Options& options) {
  // All device coroutines run on the single thread of run's io_context, so they share these
  // counters without locks.
  Latencies latencies;
  long accepted = 0, errors = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(options.seconds);
  run([&](net::io_context& io) -> net::awaitable<void> {
    for (auto& device : devices) {
      net::co_spawn(
          io,
          [&]() -> net::awaitable<void> {
            Connection connection(io, port);
            // Each device stops at 2,000 pushes or at the end time, whichever comes first; a push
            // started before the end still finishes after it.
            for (int i = 0; i < 2000 && Clock::now() < end; ++i) {
              const auto sent = Clock::now();
              auto answer = co_await connection.request(http::verb::post, "/sync/push",
                                                        push_body(device, options.batch), device.token);
              latencies.add(ms_since(sent));
              // A non-200 answer counts as an error; its latency is still recorded but it adds no
              // accepted changes.
              if (answer.result_int() != 200) {
                ++errors;
                continue;
              }
              // Accepted changes are those the answer reports as "applied" or "merged"; any other
              // status is not counted.
              accepted +=
                  count_of(answer.body(), "\"status\":\"applied\"") + count_of(answer.body(), "\"status\":\"merged\"");
            }
          },
          net::detached);
    }
    co_return;
  });
  // The rate divides by the elapsed time including pushes that finished after the end time.
  const double seconds = ms_since(start) / 1000;
  return {accepted / seconds, latencies.percentile(50), latencies.percentile(99), errors};
}

// Devices push on a fixed schedule that adds up to options.rate changes per second. Latency is
// taken from the scheduled time, so a server that falls behind shows it.
PushFigures push_at_rate(unsigned short port, std::vector<Device>& devices, const Options& options) {
  Latencies latencies;
  long accepted = 0, errors = 0;
  // With rate 5000 and batch 20 that is 250 pushes a second; across 100 devices each device pushes
  // every 100 / 250 = 0.4 s.
  const double pushes_per_second = static_cast<double>(options.rate) / options.batch;
  const auto interval = std::chrono::duration<double>(static_cast<double>(devices.size()) / pushes_per_second);
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(options.seconds);
  run([&](net::io_context& io) -> net::awaitable<void> {
    for (std::size_t d = 0; d < devices.size(); ++d) {
      net::co_spawn(
          io,
          [&, d]() -> net::awaitable<void> {
            Device& device = devices[d];
            Connection connection(io, port);
            net::steady_timer timer(io);
            // Start times are spread over one interval: device d starts at interval * d / devices,
            // so with 100 devices device 50 starts 0.2 s in.
            auto due = start + std::chrono::duration_cast<Clock::duration>(interval *
                                                                           (static_cast<double>(d) / devices.size()));
            while (due < end) {
              timer.expires_at(due);
              co_await timer.async_wait(net::use_awaitable);
              auto answer = co_await connection.request(http::verb::post, "/sync/push",
                                                        push_body(device, options.batch), device.token);
              // Measured from the due time, so when the server falls behind, the wait before
              // sending adds to the latency.
              latencies.add(ms_since(due));
              if (answer.result_int() != 200)
                ++errors;
              else
                accepted += count_of(answer.body(), "\"status\":\"applied\"") +
                            count_of(answer.body(), "\"status\":\"merged\"");
              // The next due time moves by one interval from the last due time, not from the
              // answer, so a late device sends at once to catch up rather than lowering the
              // offered rate.
              due += std::chrono::duration_cast<Clock::duration>(interval);
            }
          },
          net::detached);
    }
    co_return;
  });
  // Divides by the planned phase length, not by the time the last push ended.
  const double seconds = std::chrono::duration<double>(end - start).count();
  return {accepted / seconds, latencies.percentile(50), latencies.percentile(99), errors};
}

struct PullFigures {
  double wall_ms = 0;
  double server_ms = 0;
  long records = 0;
};

// One full pull from revision 0 in pages of 1,000 (the largest the protocol allows).
net::awaitable<PullFigures> full_pull(Connection& connection, const std::string& token, Latencies* pages) {
  PullFigures figures;
  const auto start = Clock::now();
  long long cursor = 0;
  // The loop is capped at 1,000 pages; each page's "cursor" becomes the next "since".
  for (int page = 0; page < 1000; ++page) {
    const auto sent = Clock::now();
    auto answer = co_await connection.request(http::verb::get,
                                              "/sync/pull?since=" + std::to_string(cursor) + "&limit=1000", "", token);
    if (pages) pages->add(ms_since(sent));
    if (answer.result_int() != 200) throw std::runtime_error("pull failed: " + answer.body());
    figures.server_ms += server_time_ms(answer);
    auto body = nlohmann::json::parse(answer.body());
    // Deleted entries count as records too.
    figures.records += static_cast<long>(body["records"].size() + body["deleted"].size());
    cursor = body["cursor"];
    // Stops at the first page whose "more" is false.
    if (!body["more"].get<bool>()) break;
  }
  figures.wall_ms = ms_since(start);
  co_return figures;
}

// Requests a code, reads it from the server's outbox through latest_code, and exchanges it for the
// access token; any non-200 step throws.
std::string sign_in(ServerProcess& server, const std::string& email) {
  std::string token;
  run([&](net::io_context& io) -> net::awaitable<void> {
    Connection connection(io, server.port());
    auto sent = co_await connection.request(http::verb::post, "/auth/code", "{\"email\":\"" + email + "\"}", "");
    if (sent.result_int() != 200) throw std::runtime_error("code request failed: " + sent.body());
    auto granted = co_await connection.request(
        http::verb::post, "/auth/token",
        "{\"grant_type\":\"otp\",\"email\":\"" + email + "\",\"otp\":\"" + server.latest_code(email) + "\"}", "");
    if (granted.result_int() != 200) throw std::runtime_error("sign-in failed: " + granted.body());
    token = nlohmann::json::parse(granted.body())["access_token"];
  });
  return token;
}

void print_row(const std::string& backend, const std::string& phase, const std::string& figures) {
  std::printf("%-10s %-34s %s\n", backend.c_str(), phase.c_str(), figures.c_str());
  std::fflush(stdout);
}

// Always passes four doubles, so every conversion in the pattern must be a floating one; those the
// pattern leaves unused are ignored.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

bool bench_backend(const std::string& backend, const std::string& storage, const Options& options) {
  std::vector<std::pair<std::string, std::string>> settings;
  if (!options.threads.empty()) settings.emplace_back("threads", options.threads);
  ServerProcess server(options.binary, storage, settings);
  std::string error;
  if (!server.start(error)) {
    std::cerr << backend << ": " << error << "\n";
    return false;
  }
  // Devices: options.devices spread over options.users accounts.
  std::vector<std::string> tokens;
  // One token per account, each through a full sign-in.
  for (int u = 0; u < options.users; ++u) tokens.push_back(sign_in(server, "user" + std::to_string(u) + "@bench.test"));
  std::vector<Device> devices;
  for (int d = 0; d < options.devices; ++d)
    devices.push_back({"dev" + std::to_string(d), tokens[static_cast<std::size_t>(d % options.users)], 0, {}});

  std::vector<double> rates, p50s, p99s;
  long errors = 0;
  // The same devices keep their sequences over repetitions, so each later repetition pushes new
  // change ids and updates records from earlier ones.
  for (int r = 0; r < options.repetitions; ++r) {
    auto figures = push_saturated(server.port(), devices, options);
    rates.push_back(figures.changes_per_second);
    p50s.push_back(figures.p50);
    p99s.push_back(figures.p99);
    errors += figures.errors;
  }
  print_row(backend, "push, saturated (" + std::to_string(options.devices) + " devices)",
            format("%8.0f changes/s   push p50 %6.1f ms  p99 %6.1f ms  errors %.0f", median(rates), median(p50s),
                   median(p99s), static_cast<double>(errors)));

  rates.clear();
  p50s.clear();
  p99s.clear();
  errors = 0;
  for (int r = 0; r < options.repetitions; ++r) {
    auto figures = push_at_rate(server.port(), devices, options);
    rates.push_back(figures.changes_per_second);
    p50s.push_back(figures.p50);
    p99s.push_back(figures.p99);
    errors += figures.errors;
  }
  print_row(backend, "push, " + std::to_string(options.rate) + " changes/s offered",
            format("%8.0f changes/s   push p50 %6.1f ms  p99 %6.1f ms  errors %.0f", median(rates), median(p50s),
                   median(p99s), static_cast<double>(errors)));

  // One account holding exactly pull_records records.
  Device bulk{"bulk", sign_in(server, "bulk@bench.test"), 0, {}};
  run([&](net::io_context& io) -> net::awaitable<void> {
    Connection connection(io, server.port());
    // Writes the bulk account in pushes of up to 500 creates, 20 pushes for 10,000 records; a
    // failed push throws.
    for (int written = 0; written < options.pull_records;) {
      const int batch = std::min(500, options.pull_records - written);
      std::string body = "{\"device_id\":\"bulk\",\"changes\":[";
      for (int i = 0; i < batch; ++i) {
        const std::string id = "bulk-" + std::to_string(written + i);
        if (i > 0) body += ',';
        body += "{\"change_id\":\"" + id + "\",\"op\":\"put\",\"table\":\"notes\",\"id\":\"" + id +
                "\",\"record\":{\"id\":\"" + id + "\"," + record_text(written + i) + "}}";
      }
      auto answer = co_await connection.request(http::verb::post, "/sync/push", body + "]}", bulk.token);
      if (answer.result_int() != 200) throw std::runtime_error("bulk push failed: " + answer.body());
      written += batch;
    }
  });
  std::vector<double> walls, server_times;
  long pulled = 0;
  // At least five full pulls, so the median has five values even when --repetitions is lower.
  for (int r = 0; r < std::max(5, options.repetitions); ++r) {
    run([&](net::io_context& io) -> net::awaitable<void> {
      Connection connection(io, server.port());
      auto figures = co_await full_pull(connection, bulk.token, nullptr);
      walls.push_back(figures.wall_ms);
      server_times.push_back(figures.server_ms);
      // Keeps the count of the last pull, which is the one shown in the row label.
      pulled = figures.records;
    });
  }
  print_row(backend, "full pull of " + std::to_string(pulled) + " records",
            format("%8.1f ms server time  %8.1f ms wall (median of %.0f)", median(server_times), median(walls),
                   static_cast<double>(walls.size())));

  // Every device pulls a full copy of the bulk account again and again.
  std::vector<double> record_rates, page_p50s, page_p99s;
  for (int r = 0; r < options.repetitions; ++r) {
    Latencies pages;
    long records = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(options.seconds);
    run([&](net::io_context& io) -> net::awaitable<void> {
      for (int d = 0; d < options.devices; ++d) {
        net::co_spawn(
            io,
            [&]() -> net::awaitable<void> {
              Connection connection(io, server.port());
              // Each device makes at most 20 full pulls, stopping early at the end time, and
              // records each page's latency in the shared Latencies.
              for (int i = 0; i < 20 && Clock::now() < end; ++i) {
                auto figures = co_await full_pull(connection, bulk.token, &pages);
                records += figures.records;
              }
            },
            net::detached);
      }
      co_return;
    });
    // Records per second over the elapsed time, including pulls that finished after the end time.
    record_rates.push_back(static_cast<double>(records) / (ms_since(start) / 1000));
    page_p50s.push_back(pages.percentile(50));
    page_p99s.push_back(pages.percentile(99));
  }
  print_row(backend, "pull, saturated (" + std::to_string(options.devices) + " devices)",
            format("%8.0f records/s   page p50 %6.1f ms  p99 %6.1f ms (1,000 records a page)", median(record_rates),
                   median(page_p50s), median(page_p99s)));
  server.stop();
  return true;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  // Reads arguments as key and value pairs; an unknown key rejects the whole command line.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--backend")
      options.backend = value;
    else if (key == "--devices")
      options.devices = std::stoi(value);
    else if (key == "--users")
      options.users = std::stoi(value);
    else if (key == "--batch")
      options.batch = std::stoi(value);
    else if (key == "--rate")
      options.rate = std::stoi(value);
    else if (key == "--seconds")
      options.seconds = std::stod(value);
    else if (key == "--repetitions")
      options.repetitions = std::stoi(value);
    else if (key == "--pull-records")
      options.pull_records = std::stoi(value);
    else if (key == "--threads")
      options.threads = value;
    else if (key == "--server")
      options.binary = value;
    else
      return std::nullopt;
  }
  // An even argc means a key was left without a value; the phase length is limited to 120 seconds.
  if (argc % 2 == 0 || options.devices < 1 || options.users < 1 || options.batch < 1 || options.rate < 1 ||
      options.seconds <= 0 || options.seconds > 120 || options.repetitions < 1)
    return std::nullopt;
  // Caps users at devices, so the device-to-account mapping never hands out more accounts than
  // there are devices.
  options.users = std::min(options.users, options.devices);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: sync_load_bench [--backend sqlite|postgres|both] [--devices N] [--users N] [--batch N]\n"
                 "       [--rate CHANGES_PER_SECOND] [--seconds S (<=120)] [--repetitions N] [--pull-records N]\n"
                 "       [--threads SERVER_WORKERS] [--server PATH]\n";
    // Exit status 2 marks a usage error, apart from 1 for a failed run.
    return 2;
  }
  std::printf("%-10s %-34s %s\n", "backend", "phase", "median of the repetitions");
  bool ok = true;
  try {
    // ok is written on the left of && so the PostgreSQL backend still runs after a failed SQLite
    // run.
    if (options->backend == "sqlite" || options->backend == "both") ok = bench_backend("sqlite", "", *options) && ok;
    if (options->backend == "postgres" || options->backend == "both") {
      std::string url;
      std::unique_ptr<tarnwick::store::testing::PostgresInstance> instance;
      // A URL given in the environment is used as is; otherwise a private instance is started for
      // the run.
      if (const char* given = std::getenv("TARNWICK_BENCH_POSTGRES_URL")) {
        url = given;
      } else {
        auto started = tarnwick::store::testing::PostgresInstance::start();
        if (!started) {
          std::cerr << "postgres: " << started.error().message << "\n";
          return 1;
        }
        // The instance lives until the end of this block, after the PostgreSQL run is over.
        instance = std::move(started).value();
        url = instance->url();
      }
      ok = bench_backend("postgres", url, *options) && ok;
    }
  } catch (const std::exception& error) {
    // A throw in any phase, such as a failed sign-in or bulk push, ends the whole run with status
    // 1.
    std::cerr << "benchmark failed: " << error.what() << "\n";
    return 1;
  }
  return ok ? 0 : 1;
}
