// The server's configuration: defaults, then a `key = value` file, then TARNWICK_SYNC_* environment
// variables, then `--key=value` arguments, each overriding the one before. load_config checks the
// result as a whole (TLS pairs, plain HTTP off loopback, one mail transport) before anything starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/result.h"

namespace tarnwick::server {

// SMTP delivery of one-time codes (libcurl). Active when `url` is set.
struct SmtpSettings {
  std::string url;       // smtp://host:587 (STARTTLS required) or smtps://host:465
  std::string username;  // empty: no authentication
  std::string password;  // never logged
  std::string from;      // envelope and header sender
  std::string ca_file;   // optional CA bundle for the server's certificate
};

struct Config {
  std::string listen_address = "127.0.0.1";
  unsigned short port = 8787;
  std::filesystem::path tls_certificate;  // PEM chain; HTTPS when set (with the key)
  std::filesystem::path tls_private_key;  // PEM key
  bool allow_plain_http = false;          // plain HTTP on an address other than loopback

  std::filesystem::path data_dir;  // default: $XDG_DATA_HOME/tarnwick-sync or ~/.local/share/...
  std::string storage_url;         // sqlite:PATH or postgresql://...; default sqlite:<data_dir>/sync.sqlite

  SmtpSettings smtp;
  std::filesystem::path outbox_dir;  // development: codes go to files here and to the log

  std::string demo_email;  // the only address the "demo" grant signs in; empty: no demo grant
  std::vector<std::string> allowed_origins = {"tarnwick://app"};

  unsigned threads = 0;                   // request workers; 0: four per core, at least 4
  std::size_t max_body_bytes = 8u << 20;  // larger request bodies get 413
  std::chrono::seconds read_timeout{15};  // a request must arrive whole within this
  std::chrono::seconds idle_timeout{60};  // a kept-alive connection without a request is closed
  bool trust_forwarded_for = false;       // take the client address from X-Forwarded-For (behind a proxy)

  // Sign-in limits.
  std::chrono::seconds code_lifetime{600};
  int code_max_attempts = 5;
  int code_requests_per_address_per_hour = 5;
  int code_requests_per_client_per_hour = 30;
  int token_requests_per_client_per_hour = 60;  // wrong codes and demo grants, per client address
  std::chrono::hours token_lifetime{24 * 365};

  bool tls() const { return !tls_certificate.empty(); }
  bool development_outbox() const { return !outbox_dir.empty(); }
};

// Where the server reads its settings from.
struct ConfigSources {
  std::filesystem::path file;                                  // empty: no file
  std::map<std::string, std::string> environment;              // TARNWICK_SYNC_* variables, as given
  std::vector<std::pair<std::string, std::string>> arguments;  // --key=value, in order
};

// Reads TARNWICK_SYNC_* from the process environment and the arguments of main (`--config FILE`,
// `--key=value`, `--key value`). Fails on an argument that is not of these forms.
Result<ConfigSources> config_sources_from_process(int argc, char** argv, char** envp);

// Builds and checks the configuration. Fails on an unreadable file, an unknown key, a malformed
// value or a combination that is unsafe or ambiguous; the message names the key.
Result<Config> load_config(const ConfigSources& sources);

// The storage URL with any password replaced by "***", for the log.
std::string redact_storage_url(const std::string& url);

// The configuration keys and what they mean, for --help.
std::string config_help();

}  // namespace tarnwick::server
