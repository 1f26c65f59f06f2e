// Starting and reading a tarnwick-sync process for the black-box tests (see test_server.h).
#include "tests/test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick::server::testing {
namespace {

// Creates a new, uniquely named folder under the system temp directory. mkdtemp replaces the six X
// characters in the buffer itself, which is why the pattern is kept in a mutable string and
// returned from that string. If mkdtemp fails, the result is an empty path.
std::filesystem::path make_private_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-sync-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Returns the whole file as raw bytes. A file that cannot be opened yields "" instead of an error,
// so callers cannot tell a missing log from an empty one.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> mails_to(const std::filesystem::path& outbox, const std::string& email) {
  std::vector<std::filesystem::path> mails;
  std::error_code error;
  const std::string suffix = "-" + email + ".eml";
  for (const auto& entry : std::filesystem::directory_iterator(outbox, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      mails.push_back(entry.path());
  }
  std::sort(mails.begin(), mails.end());
  return mails;
}

}  // namespace

// Writes server.conf into the private folder. Port 0 leaves the port choice to the server, and
// start() reads the real port back from the log. The extra settings are written after the
// defaults, so they can override them.
TestServer::TestServer(std::string storage, std::vector<std::pair<std::string, std::string>> settings)
    : folder_(make_private_folder()), log_file_(folder_ / "server.log") {
  std::ofstream config(folder_ / "server.conf");
  config << "# written by the black-box tests\n"
         << "listen_address = 127.0.0.1\nport = 0\n"
         << "data_dir = " << folder_.string() << "\n"
         << "outbox_dir = " << (folder_ / "outbox").string() << "\n"
         << "demo_email = " << kDemoEmail << "\n"
         << "read_timeout_seconds = 2\n";
  // With an empty storage string no storage line is written, and the server's own default applies.
  if (!storage.empty()) config << "storage = " << storage << "\n";
  for (const auto& [key, value] : settings) config << key << " = " << value << "\n";
}

TestServer::~TestServer() {
  // A clean stop of every server: under the sanitizers this is where its leaks would show.
  if (pid_ > 0) {
    // stop() returns -1 when the process had to be killed, so a hang counts as a failure just as a
    // nonzero exit does.
    int status = stop();
    EXPECT_EQ(status, 0) << "the server did not stop cleanly:\n" << log();
  }
  std::error_code ignored;
  // If TARNWICK_KEEP_TEST_FOLDERS is set to any value, the folder stays on disk for inspection;
  // errors while removing it are ignored.
  if (!std::getenv("TARNWICK_KEEP_TEST_FOLDERS")) std::filesystem::remove_all(folder_, ignored);
}

bool TestServer::spawn(const std::vector<std::string>& arguments) {
  const std::string config = (folder_ / "server.conf").string();
  const std::string log_path = log_file_.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout opens the log in append mode and stderr is duplicated onto it. Both streams
  // land in one file, and each spawn adds to whatever earlier runs wrote.
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string binary = TARNWICK_SYNC_BINARY;
  // These char pointers point into binary, config and arguments, which all outlive the posix_spawn
  // call that reads them.
  std::vector<char*> argv = {binary.data(), const_cast<char*>("--config"), const_cast<char*>(config.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // posix_spawn reports failure through its return value rather than errno. On failure pid_ is
  // reset to -1, so running() stays false.
  int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << binary;
    return false;
  }
  return true;
}

bool TestServer::start() {
  // The log size before this spawn is recorded so that only text written by this run is searched;
  // otherwise a "listening on" line from an earlier run would match.
  const auto log_start = std::filesystem::exists(log_file_) ? std::filesystem::file_size(log_file_) : 0;
  if (!spawn()) return false;
  const std::string marker = "://127.0.0.1:";  // after "listening on http" or "https"
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_file(log_file_).substr(log_start);
    auto listening = text.find("listening on ");
    auto at = listening == std::string::npos ? listening : text.find(marker, listening);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = static_cast<unsigned short>(std::stoi(text.substr(at + marker.size())));
      return true;
    }
    int status = 0;
    // A WNOHANG poll catches a server that exits before it listens, and the failure message shows
    // that run's log text.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "the server exited at start:\n" << text;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the server did not start listening:\n" << log();
  kill();
  return false;
}

// Polls the same way as start(). A process ended by a signal returns -1, the same as one that is
// killed after 20 s.
int TestServer::run_to_exit(const std::vector<std::string>& arguments) {
  if (!spawn(arguments)) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill();
  return -1;
}

// Returns -1 without signalling when no process is running.
int TestServer::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill();
  return -1;
}

// The blocking waitpid reaps the child so no zombie remains, and pid_ = -1 makes later stop() and
// kill() calls do nothing.
void TestServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// The code is the text between the fixed subject prefix and the next CRLF in the newest mail. For
// "Subject: Your Tarnwick sign-in code: 12345678\r\n" it yields "12345678". If no CRLF follows,
// substr clamps and the rest of the file is returned.
std::string TestServer::latest_code(const std::string& email) const {
  auto mails = mails_to(folder_ / "outbox", email);
  if (mails.empty()) return {};
  const std::string text = read_file(mails.back());
  const std::string subject = "Subject: Your Tarnwick sign-in code: ";
  auto at = text.find(subject);
  if (at == std::string::npos) return {};
  auto end = text.find("\r\n", at);
  return text.substr(at + subject.size(), end - at - subject.size());
}

int TestServer::mail_count(const std::string& email) const {
  return static_cast<int>(mails_to(folder_ / "outbox", email).size());
}

std::string TestServer::log() const { return read_file(log_file_); }

}  // namespace tarnwick::server::testing
