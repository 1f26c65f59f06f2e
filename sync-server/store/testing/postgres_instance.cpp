// Starts and stops a throwaway PostgreSQL server with initdb and pg_ctl, spawned without a shell.
#include "store/testing/postgres_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Lets the spawned tools inherit the test process's environment.
extern char** environ;

namespace tarnwick::store::testing {
namespace {

// Every failure of the throwaway server is reported as kUnavailable, with a common prefix.
StoreError unavailable(std::string message) {
  return make_store_error(StoreErrorCode::kUnavailable, "test PostgreSQL: " + std::move(message));
}

// A non-empty TARNWICK_POSTGRES_BIN wins. Otherwise the highest all-digit subdirectory of
// /usr/lib/postgresql that has bin/initdb is used: "14" and "16" give 16/bin, and a name such as
// "16.x" is rejected because strtol stops before its end. A missing directory gives an empty path.
std::filesystem::path find_bin() {
  if (const char* configured = std::getenv("TARNWICK_POSTGRES_BIN"); configured && *configured) {
    return configured;
  }
  std::filesystem::path best;
  int best_version = -1;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long version = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0' && version > best_version &&
        std::filesystem::exists(entry.path() / "bin" / "initdb")) {
      best_version = static_cast<int>(version);
      best = entry.path() / "bin";
    }
  }
  return best;
}

// Runs argv (through runuser as `postgres` when asked), output appended to `log`; gives the exit
// code, or an error when the program could not be started.
Result<int> run(const std::vector<std::string>& command, bool as_postgres_user,
                const std::filesystem::path& log) {
  std::vector<std::string> words;
  // As root, the command is prefixed so that it runs under the postgres account.
  if (as_postgres_user) words = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  // argv points into `words`, which must stay alive and unchanged until posix_spawn returns.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The dup2 comes after the open of stdout, so stderr joins the log too rather than the test's
  // own stdout.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a full path, as every caller here passes.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return unavailable("cannot start " + words[0] + ": " + std::strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unavailable(std::string("waitpid: ") + std::strerror(errno));
  }
  // Follows the shell convention: a process killed by a signal reports 128 plus the signal number,
  // so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The last lines of a log file, for an error message (the file goes with the directory).
std::string log_tail(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  // Keeps at most the last 12 lines, or all of them when there are fewer.
  for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) out += "\n  " + lines[i];
  return out;
}

}  // namespace

// Each step must succeed before the next. Once directory_ is set, any early return destroys the
// instance, and the destructor removes the directory; running_ is still false, so it does not try
// to stop a server.
Result<std::unique_ptr<PostgresInstance>> PostgresInstance::start() {
  std::unique_ptr<PostgresInstance> instance(new PostgresInstance());
  instance->bin_ = find_bin();
  if (instance->bin_.empty() || !std::filesystem::exists(instance->bin_ / "initdb") ||
      !std::filesystem::exists(instance->bin_ / "pg_ctl")) {
    return unavailable("no initdb and pg_ctl in " +
                       (instance->bin_.empty() ? std::string("/usr/lib/postgresql/*/bin") : instance->bin_.string()) +
                       " (install postgresql, or set TARNWICK_POSTGRES_BIN)");
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return unavailable(std::string("mkdtemp: ") + std::strerror(errno));
  instance->directory_ = pattern;

  // Only an effective uid of 0 switches to the postgres account for both chown and every tool run.
  instance->as_postgres_user_ = geteuid() == 0;
  if (instance->as_postgres_user_) {
    // PostgreSQL refuses to run as root: hand the directory to its own account.
    const passwd* account = getpwnam("postgres");
    if (account == nullptr) return unavailable("running as root, but there is no `postgres` account");
    if (chown(pattern.c_str(), account->pw_uid, account->pw_gid) != 0) {
      return unavailable(std::string("chown: ") + std::strerror(errno));
    }
  }

  const auto data = instance->directory_ / "data";
  // Our own output goes to tool.log; server.log is made and written by the server's account.
  const auto tool_log = instance->directory_ / "tool.log";
  const auto log = instance->directory_ / "server.log";
  // The cluster uses trust authentication with superuser postgres, UTF8 and the C locale;
  // --no-sync skips flushing the new files to disk.
  auto initdb = run({(instance->bin_ / "initdb").string(), "-D", data.string(), "-A", "trust", "-U", "postgres",
                     "-E", "UTF8", "--locale=C", "--no-sync"},
                    instance->as_postgres_user_, tool_log);
  if (!initdb) return initdb.error();
  if (initdb.value() != 0) return unavailable("initdb failed:" + log_tail(tool_log));

  std::mt19937 random(std::random_device{}());
  // The port is drawn at random from 20000 to 59999.
  const int port = std::uniform_int_distribution<int>(20000, 59999)(random);
  {
    // Socket only, in our own directory; durability is not what these tests measure.
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    // The leading newline guards against a file that does not end in one; later settings in
    // postgresql.conf override earlier ones. An empty listen_addresses turns TCP off.
    conf << "\nlisten_addresses = ''\n"
         << "unix_socket_directories = '" << instance->directory_.string() << "'\n"
         << "port = " << port << "\n"
         << "fsync = off\nfull_page_writes = off\nmax_connections = 100\n";
    // The stream state is checked once, after all the writes.
    if (!conf) return unavailable("cannot write postgresql.conf");
  }
  // -w with -t 60 waits up to 60 s for the server to accept connections; the server writes its own
  // output to server.log.
  auto started = run({(instance->bin_ / "pg_ctl").string(), "-D", data.string(), "-l", log.string(), "-w", "-t",
                      "60", "start"},
                     instance->as_postgres_user_, tool_log);
  if (!started) return started.error();
  // Both logs are shown, since pg_ctl's messages land in tool.log and the server's in server.log.
  if (started.value() != 0) return unavailable("the server did not start:" + log_tail(log) + log_tail(tool_log));
  instance->running_ = true;
  // libpq treats a host that starts with / as a socket directory, so the connection reaches the
  // socket made in our directory.
  instance->url_ = "postgresql:///postgres?host=" + instance->directory_.string() +
                   "&port=" + std::to_string(port) + "&user=postgres";
  return instance;
}

PostgresInstance::~PostgresInstance() {
  // Fast shutdown disconnects open sessions; its outcome is ignored because a destructor has no
  // way to report it.
  if (running_) {
    (void)run({(bin_ / "pg_ctl").string(), "-D", (directory_ / "data").string(), "-m", "fast", "-w", "stop"},
              as_postgres_user_, directory_ / "tool.log");
  }
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

}  // namespace tarnwick::store::testing
