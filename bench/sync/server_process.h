// Benchmark support: starts tarnwick-sync as its own process on loopback with a private folder
// and a storage URL, reads its port from its log, reads codes from its outbox, and stops it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::bench {

class ServerProcess {
 public:
  // `storage` empty: SQLite in the private folder. `settings`: extra config-file lines.
  ServerProcess(std::string binary, std::string storage, std::vector<std::pair<std::string, std::string>> settings);
  ~ServerProcess();  // stops the process, removes the folder
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts and waits up to 20 s for it to listen; false with `error` set otherwise.
  bool start(std::string& error);
  void stop();

  unsigned short port() const { return port_; }
  // The code of the newest outbox mail to `email`, or "".
  std::string latest_code(const std::string& email) const;

 private:
  std::string binary_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace tarnwick::bench
