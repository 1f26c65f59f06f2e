// Starting and stopping the server under measurement (see server_process.h).
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// The process environment, handed unchanged to the server by posix_spawn.
extern char** environ;

namespace tarnwick::bench {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ServerProcess::ServerProcess(std::string binary, std::string storage,
                             std::vector<std::pair<std::string, std::string>> settings)
    : binary_(std::move(binary)) {
  // mkdtemp replaces the X characters in place; folder_ is set only when it succeeds.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-sync-bench-XXXXXX").string();
  if (mkdtemp(pattern.data())) folder_ = pattern;
  std::ofstream config(folder_ / "server.conf");
  // Port 0 is written to the config; start later takes the actual port from the server's log line.
  config << "listen_address = 127.0.0.1\nport = 0\n"
         << "data_dir = " << folder_.string() << "\n"
         << "outbox_dir = " << (folder_ / "outbox").string()
         << "\n"
         // The load comes from one client address; the limits are for people, not for this.
         << "code_requests_per_client_per_hour = 100000\n"
         << "token_requests_per_client_per_hour = 100000\n";
  // An empty storage leaves the line out, so the server uses SQLite in this folder.
  if (!storage.empty()) config << "storage = " << storage << "\n";
  // Extra settings such as threads are written after the fixed lines, one "key = value" line each.
  for (const auto& [key, value] : settings) config << key << " = " << value << "\n";
}

// Stops the server first, then deletes the folder; errors while deleting are ignored.
ServerProcess::~ServerProcess() {
  stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool ServerProcess::start(std::string& error) {
  const std::string config = (folder_ / "server.conf").string();
  const std::string log = (folder_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to server.log and standard error is duplicated onto it, so
  // start can find the listening line and a failed start can show the whole log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawn takes an array of non-const char pointers, hence the casts of strings it does not
  // modify.
  std::vector<char*> argv = {binary_.data(), const_cast<char*>("--config"), const_cast<char*>(config.c_str()), nullptr};
  int spawned = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    error = "cannot start " + binary_;
    return false;
  }
  // The log is polled every 20 ms for up to 20 seconds.
  const std::string marker = "listening on http://127.0.0.1:";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_file(log);
    if (auto at = text.find(marker); at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = static_cast<unsigned short>(std::stoi(text.substr(at + marker.size())));
      return true;
    }
    int status = 0;
    // With WNOHANG, waitpid returns the pid only when the child has already exited; then the log
    // is returned as the error.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "the server exited at start:\n" + text;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "the server did not start listening";
  // On timeout the process is stopped so it does not linger.
  stop();
  return false;
}

// Sends SIGTERM and polls up to 1000 times 20 ms, 20 seconds in all, for the exit, then falls back
// to SIGKILL and a blocking wait.
void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // waitpid returns 0 only while the child still runs; a child already reaped in the loop does not
  // give 0, so it is not killed again.
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// Collects the outbox files whose names end in "-<email>.eml" and reads the one whose path sorts
// last.
std::string ServerProcess::latest_code(const std::string& email) const {
  std::vector<std::filesystem::path> mails;
  std::error_code error;
  const std::string suffix = "-" + email + ".eml";
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "outbox", error)) {
    std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      mails.push_back(entry.path());
  }
  if (mails.empty()) return {};
  std::string text = read_file(*std::max_element(mails.begin(), mails.end()));
  const std::string subject = "Subject: Your Tarnwick sign-in code: ";
  auto at = text.find(subject);
  if (at == std::string::npos) return {};
  // The code is what follows the subject prefix up to the CRLF that ends the header line.
  return text.substr(at + subject.size(), text.find("\r\n", at) - at - subject.size());
}

}  // namespace tarnwick::bench
