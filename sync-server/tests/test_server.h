// Test support: runs the real tarnwick-sync executable on loopback with a private folder (config
// file, outbox, SQLite database, log) and reads what it leaves there. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::server::testing {

class TestServer {
 public:
  // `storage` is a storage URL, or empty for SQLite in the private folder. `settings` are extra
  // config-file lines (key, value) after the defaults (loopback, port 0, the outbox, the demo
  // address); a later line of the same key wins, and an empty value clears the key.
  explicit TestServer(std::string storage = {}, std::vector<std::pair<std::string, std::string>> settings = {});
  ~TestServer();  // stops the process if it still runs (a test failure unless it exits 0), removes the folder
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Starts the process and waits until it listens; fails the test (ADD_FAILURE) and returns false
  // when it exits or stays silent instead.
  bool start();
  // Runs the process, with `arguments` after its --config, expecting it to exit by itself (a
  // refused configuration, --check-config); its exit status, or -1 when it had to be killed after 20 s.
  int run_to_exit(const std::vector<std::string>& arguments = {});
  // SIGTERM and wait; returns the exit status (or -1 when it had to be killed).
  int stop();
  // SIGKILL and wait: a crash as far as the store can tell.
  void kill();

  bool running() const { return pid_ > 0; }
  unsigned short port() const { return port_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path database() const { return folder_ / "sync.sqlite"; }

  // The code of the newest mail in the outbox to `email`, or "" when there is none.
  std::string latest_code(const std::string& email) const;
  // How many mails the outbox holds for `email`.
  int mail_count(const std::string& email) const;
  // Everything the server has logged so far.
  std::string log() const;

  static constexpr const char* kDemoEmail = "demo@tarnwick.test";

 private:
  bool spawn(const std::vector<std::string>& arguments = {});

  std::filesystem::path folder_;
  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace tarnwick::server::testing
