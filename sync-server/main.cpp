// tarnwick-sync: the sync service's process. Reads the configuration, opens the store, starts the
// HTTP(S) server and a maintenance thread, and on SIGINT/SIGTERM stops after answering every
// request already read. `--check-config` only checks the configuration. Exit codes: 0 after a clean
// stop (or a valid configuration), 2 for a bad configuration, 1 otherwise.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/code_mailer.h"
#include "auth/code_secret.h"
#include "auth/sign_in.h"
#include "config/config.h"
#include "config/log.h"
#include "http/api.h"
#include "http/server.h"
#include "store/postgres_store.h"
#include "store/sqlite_store.h"
#include "store/store.h"

using namespace tarnwick::server;

namespace {

constexpr auto kPurgeInterval = std::chrono::minutes(10);

// Opens the store with as many connections as there are request workers: a worker waiting for a
// connection is a request waiting for nothing (open_store itself keeps a fixed pool).
tarnwick::store::Result<std::unique_ptr<tarnwick::store::Store>> open_configured_store(const Config& config) {
  const std::string& url = config.storage_url;
  const int connections = static_cast<int>(config.threads);
  if (url.rfind("sqlite:", 0) == 0) {
    tarnwick::store::SqliteOptions options;
    options.path = url.substr(7);
    options.pool_size = connections;
    return tarnwick::store::open_sqlite_store(options);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    tarnwick::store::PostgresOptions options;
    options.conninfo = url;
    options.pool_size = connections;
    return tarnwick::store::open_postgres_store(options);
  }
  return tarnwick::store::open_store(url);  // names the schemes it knows in its error
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Removes expired codes, rate-limit windows, old tombstones and change ids now and then, until told
// to stop.
class Maintenance {
 public:
  explicit Maintenance(tarnwick::store::Store& store) : thread_([this, &store] { loop(store); }) {}
  ~Maintenance() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void loop(tarnwick::store::Store& store) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kPurgeInterval, [this] { return stopping_; })) {
      lock.unlock();
      auto report = store.purge_expired(now_ms(), tarnwick::store::RetentionPolicy{});
      if (!report) log_warning("purge failed: " + report.error().message);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// --check-config: one line on standard output and 0 for a configuration the server would start
// with, or the reason on standard error and 2. Opens nothing, listens nowhere, sends no mail.
int check_config(const Result<Config>& loaded) {
  if (!loaded) {
    std::fprintf(stderr, "tarnwick-sync: configuration is not valid: %s\n", loaded.error().c_str());
    return 2;
  }
  const Config& config = loaded.value();
  for (const auto& [key, file] : {std::pair{"tls_certificate", config.tls_certificate},
                                  std::pair{"tls_private_key", config.tls_private_key}}) {
    if (!file.empty() && !std::ifstream(file)) {
      std::fprintf(stderr, "tarnwick-sync: configuration is not valid: %s: cannot read %s\n", key, file.c_str());
      return 2;
    }
  }
  const std::string mail = config.development_outbox() ? "development outbox " + config.outbox_dir.string()
                                                        : "smtp " + redact_storage_url(config.smtp.url);
  std::printf("tarnwick-sync: configuration is valid: %s://%s:%u, storage %s, data %s, mail %s, %u workers\n",
              config.tls() ? "https" : "http", config.listen_address.c_str(), static_cast<unsigned>(config.port),
              redact_storage_url(config.storage_url).c_str(), config.data_dir.c_str(), mail.c_str(), config.threads);
  return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  bool check_only = false;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(config_help().c_str(), stdout);
      return 0;
    }
    if (argument == "--check-config") check_only = true;
    else arguments.push_back(argv[i]);
  }
  arguments.push_back(nullptr);
  auto sources = config_sources_from_process(static_cast<int>(arguments.size() - 1), arguments.data(), envp);
  auto loaded = sources ? load_config(sources.value()) : Result<Config>(Error{sources.error()});
  if (check_only) return check_config(loaded);
  if (!loaded) {
    log_error("configuration: " + loaded.error());
    return 2;
  }
  const Config config = std::move(loaded).value();

  // Signals are taken by one thread with sigwait; every thread started later inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (config.storage_url.rfind("sqlite:", 0) == 0 && config.storage_url != "sqlite::memory:") {
    std::error_code error;
    auto parent = std::filesystem::path(config.storage_url.substr(7)).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
  }
  auto store = open_configured_store(config);
  if (!store) {
    log_error("cannot open the store " + redact_storage_url(config.storage_url) + ": " + store.error().message);
    return 1;
  }
  auto code_secret = load_or_create_code_secret(config.data_dir / kCodeSecretFileName);
  if (!code_secret) {
    log_error(code_secret.error());
    return 1;
  }
  auto mailer = make_code_mailer(config);
  if (!mailer) {
    log_error(mailer.error());
    return 2;
  }
  SignIn sign_in(config, *store.value(), *mailer.value(), code_secret.value());
  Api api(config, *store.value(), sign_in);
  HttpServer server(
      config, [&api](Request& request, const RequestContext& context) { return api.handle(request, context); },
      [&api](const Request& request, Response& response) { api.decorate(request, response); });
  if (auto started = server.start(); !started) {
    log_error(started.error());
    return 1;
  }

  log_info("store: " + redact_storage_url(config.storage_url));
  if (config.development_outbox()) {
    log_warning("development mode: sign-in codes are written to " + config.outbox_dir.string() +
                " and to this log; configure smtp_url for real use");
  }
  if (!config.demo_email.empty()) log_info("demo grant enabled for " + config.demo_email);
  log_info(std::string("listening on ") + (config.tls() ? "https" : "http") + "://" + config.listen_address + ":" +
           std::to_string(server.port()));

  std::thread signal_thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    log_info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    server.stop();
  });
  {
    Maintenance maintenance(*store.value());
    server.run();
  }
  // run() returns only after stop(), which only the signal thread calls.
  signal_thread.join();
  log_info("stopped");
  return 0;
}
