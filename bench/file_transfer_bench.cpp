// Benchmarks of the file commands against their floor: saving 64 MiB through write_chunk (the JSON
// message parsed, 8 MiB of base64 decoded and written per call, fsync and rename at finish_save) and
// reading it back through read_chunk (base64 encoded into the JSON answer), the save also with the bytes
// as request bodies (no JSON, no base64), each beside a plain
// write()+fsync and pread() of the same bytes in the same folder.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/base64.h"
#include "host/commands.h"
#include "host/file_commands.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
// Eight chunks of this size make 64 MiB per iteration, the figure each benchmark hands to
// SetBytesProcessed; the read benchmark's literal length 8388608 is the same 8 MiB.
constexpr std::size_t kChunk = 8 * 1024 * 1024;
constexpr int kChunks = 8;

// Keeps whatever the command handed to resolve or reject, so Setup::send can inspect the outcome
// once dispatch_command returns.
class KeptReply : public CommandReply {
 public:
  void resolve(const nlohmann::json& value) override { answer = value; }
  void reject(const std::string& message) override { error = message; }
  nlohmann::json answer;
  std::string error;
};

// Each benchmark builds one Setup, a fresh temporary folder with file services wired to it, and
// the destructor deletes that folder with everything written into it.
struct Setup {
  fs::path folder;
  CommandServices services;
  std::string chunk_message_tail;  // ..."data_base64":"<8 MiB>"}}
  Setup() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/tarnwick-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    services.files = std::make_shared<FileTransfers>(folder / "backups");
    // Background jobs run at once on the calling thread, so the work a command hands off is done
    // before the caller moves on and send can read the reply straight away.
    services.run_in_background = [](std::function<void()> job) { job(); };
    // Stands in for the file dialog: every choose request gets the same path, saved.tarnwick in
    // the temporary folder, so saves overwrite one file and opens read it back.
    services.choose_file = [this](const FileDialogRequest& request, auto done) {
      (void)request;
      done(std::optional<fs::path>(folder / "saved.tarnwick"));
    };
    std::string bytes(kChunk, '\0');
    // The byte at index i is (i * 131) & 0xff, for example 0, 131, 6 (262 & 255) for the first
    // three, which gives varied data for base64 instead of one repeated byte.
    for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<char>((index * 131) & 0xff);
    // The 8 MiB is encoded once here; the tail closes the token string, adds the data field and
    // closes args and the message, so each write_chunk message is a fixed prefix, the token and
    // this tail.
    chunk_message_tail = "\",\"data_base64\":\"" + encode_base64(bytes) + "\"}}";
  }
  ~Setup() { fs::remove_all(folder); }
  nlohmann::json send(const std::string& message) {
    auto reply = std::make_shared<KeptReply>();
    dispatch_command(services, message, reply);
    if (!reply->error.empty()) throw std::runtime_error(reply->error);
    return reply->answer;
  }
};

void BM_SaveThroughCommands(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    // A new token per iteration, so every iteration is a complete save: choose, eight chunks,
    // finish.
    const std::string token = setup.send(R"({"command":"choose_save_file","args":{"suggested_name":"saved.tarnwick","kind":"archive"}})")["token"];
    // Each call builds and parses a message holding more than 10 MiB of base64 text, which is the
    // JSON and decode cost this benchmark measures.
    for (int chunk = 0; chunk < kChunks; ++chunk) setup.send(R"({"command":"write_chunk","args":{"token":")" + token + setup.chunk_message_tail);
    setup.send(R"({"command":"finish_save","args":{"token":")" + token + "\"}}");
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}

// The same save with the bytes as request bodies (write_chunk_body), as the page sends them where the
// engine carries bodies: no JSON and no base64 on the way.
void BM_SaveThroughBodies(benchmark::State& state) {
  Setup setup;
  std::string bytes(kChunk, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<char>((index * 131) & 0xff);
  for (auto _ : state) {
    const std::string token = setup.send(R"({"command":"choose_save_file","args":{"suggested_name":"saved.tarnwick","kind":"archive"}})")["token"];
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      // Starts as an error so that if the callback is never called the check below throws instead
      // of passing silently.
      Status outcome = make_error("no answer");
      // The token travels as a "token=" string beside the raw 8 MiB, not inside a JSON message.
      write_chunk_body(setup.services, "token=" + token, bytes, [&outcome](Status status) { outcome = status; });
      if (!outcome) throw std::runtime_error(outcome.error());
    }
    setup.send(R"({"command":"finish_save","args":{"token":")" + token + "\"}}");
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}

// The floor for saving: the same 64 MiB per iteration written with write() and made durable with
// one fsync, with no message parsing, base64 or rename.
void BM_SaveFloorRawWrite(benchmark::State& state) {
  Setup setup;
  const std::string bytes(kChunk, 'x');
  for (auto _ : state) {
    const int fd = ::open((setup.folder / "raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int chunk = 0; chunk < kChunks; ++chunk) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}

void BM_ReadThroughCommands(benchmark::State& state) {
  Setup setup;
  // The file is saved once before timing, so the timed loop measures only reads of the 64 MiB.
  const std::string token = setup.send(R"({"command":"choose_save_file","args":{"suggested_name":"saved.tarnwick","kind":"archive"}})")["token"];
  for (int chunk = 0; chunk < kChunks; ++chunk) setup.send(R"({"command":"write_chunk","args":{"token":")" + token + setup.chunk_message_tail);
  setup.send(R"({"command":"finish_save","args":{"token":")" + token + "\"}}");
  for (auto _ : state) {
    const std::string open = setup.send(R"({"command":"choose_open_file","args":{"kind":"archive"}})")["token"];
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      // chunk * kChunk gives offsets 0, 8388608, 16777216 and so on, one per 8 MiB chunk.
      const std::string offset = std::to_string(chunk * kChunk);
      // dump() turns the answer back into text, so the cost of producing the JSON text, not only
      // the value, is in the timing.
      auto text = setup.send(R"({"command":"read_chunk","args":{"token":")" + open + R"(","offset":)" + offset + R"(,"length":8388608}})").dump();
      benchmark::DoNotOptimize(text.data());
    }
    // Closing releases the token taken by choose_open_file, so each iteration opens the file
    // afresh.
    setup.send(R"({"command":"close_open","args":{"token":")" + open + "\"}}");
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}

void BM_ReadFloorRawPread(benchmark::State& state) {
  Setup setup;
  const std::string bytes(kChunk, 'x');
  const fs::path path = setup.folder / "raw";
  // The file is written once before timing; fd is reused by the timed loop for the read-only
  // opens.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (int chunk = 0; chunk < kChunks; ++chunk) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
  std::string buffer(kChunk, '\0');
  for (auto _ : state) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Reads each 8 MiB chunk at its own offset into one buffer kept across iterations.
    for (int chunk = 0; chunk < kChunks; ++chunk) benchmark::DoNotOptimize(::pread(fd, buffer.data(), kChunk, static_cast<off_t>(chunk * kChunk)));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}

// Wall time is measured because these runs wait on disk and fsync, which CPU time would not count.
BENCHMARK(BM_SaveThroughCommands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveThroughBodies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFloorRawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadThroughCommands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloorRawPread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
