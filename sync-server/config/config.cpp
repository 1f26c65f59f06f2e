// Reading and checking the configuration (see config.h). Each key is one row of kKeys: its name
// in the file, in the environment (TARNWICK_SYNC_ + upper case) and on the command line (--name).
#include "config/config.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace tarnwick::server {
namespace {

constexpr std::string_view kEnvironmentPrefix = "TARNWICK_SYNC_";

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

Result<long long> parse_integer(const std::string& key, const std::string& value, long long min, long long max) {
  long long number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc{} || end != value.data() + value.size() || number < min || number > max) {
    return make_error(key + ": expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                      ", got \"" + value + "\"");
  }
  return number;
}

Result<bool> parse_bool(const std::string& key, const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") return true;
  if (lower == "false" || lower == "no" || lower == "off" || lower == "0") return false;
  return make_error(key + ": expected true or false, got \"" + value + "\"");
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> items;
  std::stringstream stream(value);
  std::string item;
  while (std::getline(stream, item, ',')) {
    item = trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

using Setter = std::function<Status(Config&, const std::string& key, const std::string& value)>;

struct KeyRow {
  const char* name;
  const char* help;
  Setter set;
};

Setter text(std::string Config::*member) {
  return [member](Config& c, const std::string&, const std::string& v) -> Status {
    c.*member = v;
    return ok_status();
  };
}
Setter path(std::filesystem::path Config::*member) {
  return [member](Config& c, const std::string&, const std::string& v) -> Status {
    c.*member = v;
    return ok_status();
  };
}
Setter smtp_text(std::string SmtpSettings::*member) {
  return [member](Config& c, const std::string&, const std::string& v) -> Status {
    c.smtp.*member = v;
    return ok_status();
  };
}
Setter flag(bool Config::*member) {
  return [member](Config& c, const std::string& k, const std::string& v) -> Status {
    auto parsed = parse_bool(k, v);
    if (!parsed) return Error{parsed.error()};
    c.*member = parsed.value();
    return ok_status();
  };
}
Setter count(int Config::*member, int min, int max) {
  return [member, min, max](Config& c, const std::string& k, const std::string& v) -> Status {
    auto parsed = parse_integer(k, v, min, max);
    if (!parsed) return Error{parsed.error()};
    c.*member = static_cast<int>(parsed.value());
    return ok_status();
  };
}
Setter seconds(std::chrono::seconds Config::*member, int min, int max) {
  return [member, min, max](Config& c, const std::string& k, const std::string& v) -> Status {
    auto parsed = parse_integer(k, v, min, max);
    if (!parsed) return Error{parsed.error()};
    c.*member = std::chrono::seconds(parsed.value());
    return ok_status();
  };
}

const std::vector<KeyRow>& key_table() {
  static const std::vector<KeyRow> rows = {
      {"listen_address", "address to listen on (default 127.0.0.1)", text(&Config::listen_address)},
      {"port", "TCP port (default 8787)",
       [](Config& c, const std::string& k, const std::string& v) -> Status {
         auto parsed = parse_integer(k, v, 0, 65535);
         if (!parsed) return Error{parsed.error()};
         c.port = static_cast<unsigned short>(parsed.value());
         return ok_status();
       }},
      {"tls_certificate", "PEM certificate chain; with tls_private_key the server speaks HTTPS",
       path(&Config::tls_certificate)},
      {"tls_private_key", "PEM private key of the certificate", path(&Config::tls_private_key)},
      {"allow_plain_http", "allow plain HTTP on an address other than loopback (default false)",
       flag(&Config::allow_plain_http)},
      {"data_dir", "folder for the default SQLite database", path(&Config::data_dir)},
      {"storage", "sqlite:PATH or postgresql://... (default sqlite:<data_dir>/sync.sqlite)",
       text(&Config::storage_url)},
      {"smtp_url", "smtp://host:587 (STARTTLS required) or smtps://host:465", smtp_text(&SmtpSettings::url)},
      {"smtp_username", "SMTP user name", smtp_text(&SmtpSettings::username)},
      {"smtp_password", "SMTP password (prefer the environment or a file readable only by the server)",
       smtp_text(&SmtpSettings::password)},
      {"smtp_from", "sender address of the code mails", smtp_text(&SmtpSettings::from)},
      {"smtp_ca_file", "CA bundle for the SMTP server's certificate", smtp_text(&SmtpSettings::ca_file)},
      {"outbox_dir", "development only: write code mails to this folder and the log instead of SMTP",
       path(&Config::outbox_dir)},
      {"demo_email", "the address the demo grant signs in (default: none, no demo grant)", text(&Config::demo_email)},
      {"allowed_origins", "comma-separated origins allowed by CORS (default tarnwick://app)",
       [](Config& c, const std::string&, const std::string& v) -> Status {
         c.allowed_origins = split_list(v);
         return ok_status();
       }},
      {"threads", "request worker threads, and store connections (default: four per core, at least 4)",
       [](Config& c, const std::string& k, const std::string& v) -> Status {
         auto parsed = parse_integer(k, v, 0, 256);
         if (!parsed) return Error{parsed.error()};
         c.threads = static_cast<unsigned>(parsed.value());
         return ok_status();
       }},
      {"max_body_bytes", "largest request body accepted (default 8388608)",
       [](Config& c, const std::string& k, const std::string& v) -> Status {
         auto parsed = parse_integer(k, v, 1024, 1LL << 30);
         if (!parsed) return Error{parsed.error()};
         c.max_body_bytes = static_cast<std::size_t>(parsed.value());
         return ok_status();
       }},
      {"read_timeout_seconds", "time a client has to send a whole request (default 15)",
       seconds(&Config::read_timeout, 1, 3600)},
      {"idle_timeout_seconds", "an idle kept-alive connection is closed after this (default 60)",
       seconds(&Config::idle_timeout, 1, 3600)},
      {"trust_forwarded_for", "take the client address from X-Forwarded-For (only behind a proxy)",
       flag(&Config::trust_forwarded_for)},
      {"code_lifetime_seconds", "how long a one-time code stays valid (default 600)",
       seconds(&Config::code_lifetime, 1, 3600)},
      {"code_requests_per_address_per_hour", "code requests allowed per e-mail address (default 5)",
       count(&Config::code_requests_per_address_per_hour, 1, 100000)},
      {"code_requests_per_client_per_hour", "code requests allowed per client address (default 30)",
       count(&Config::code_requests_per_client_per_hour, 1, 100000)},
      {"token_requests_per_client_per_hour",
       "failed sign-ins (wrong codes, refused grants) allowed per client address (default 60)",
       count(&Config::token_requests_per_client_per_hour, 1, 100000)},
      {"token_lifetime_days", "days a bearer token stays valid (default 365)",
       [](Config& c, const std::string& k, const std::string& v) -> Status {
         auto parsed = parse_integer(k, v, 1, 3650);
         if (!parsed) return Error{parsed.error()};
         c.token_lifetime = std::chrono::hours(24 * parsed.value());
         return ok_status();
       }},
  };
  return rows;
}

Status apply(Config& config, const std::string& key, const std::string& value, const std::string& where) {
  for (const auto& row : key_table()) {
    if (key == row.name) {
      auto status = row.set(config, key, value);
      if (!status) return make_error(where + ": " + status.error());
      return ok_status();
    }
  }
  return make_error(where + ": unknown setting \"" + key + "\"");
}

Status apply_file(Config& config, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return make_error("cannot read the configuration file " + file.string());
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    auto equals = content.find('=');
    std::string where = file.string() + ":" + std::to_string(number);
    if (equals == std::string::npos) return make_error(where + ": expected key = value");
    auto status = apply(config, trim(content.substr(0, equals)), trim(content.substr(equals + 1)), where);
    if (!status) return status;
  }
  return ok_status();
}

std::filesystem::path default_data_dir(const std::map<std::string, std::string>& environment) {
  auto find = [&](const char* name) -> std::string {
    auto it = environment.find(name);
    if (it != environment.end()) return it->second;
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  if (auto xdg = find("XDG_DATA_HOME"); !xdg.empty()) return std::filesystem::path(xdg) / "tarnwick-sync";
  if (auto home = find("HOME"); !home.empty())
    return std::filesystem::path(home) / ".local" / "share" / "tarnwick-sync";
  return std::filesystem::current_path() / "tarnwick-sync-data";
}

bool is_loopback(const std::string& address) {
  if (address == "localhost") return true;
  boost::system::error_code error;
  auto parsed = boost::asio::ip::make_address(address, error);
  return !error && parsed.is_loopback();
}

Status check(Config& config, const std::map<std::string, std::string>& environment) {
  boost::system::error_code error;
  if (config.listen_address != "localhost") {
    boost::asio::ip::make_address(config.listen_address, error);
    if (error) return make_error("listen_address: not an IP address: " + config.listen_address);
  }
  if (config.tls_certificate.empty() != config.tls_private_key.empty())
    return make_error("tls_certificate and tls_private_key must be given together");
  if (!config.tls() && !is_loopback(config.listen_address) && !config.allow_plain_http)
    return make_error("listen_address " + config.listen_address +
                      " is not loopback: give tls_certificate and tls_private_key, or set "
                      "allow_plain_http = true when a TLS proxy stands in front");
  if (config.data_dir.empty()) config.data_dir = default_data_dir(environment);
  if (config.storage_url.empty()) config.storage_url = "sqlite:" + (config.data_dir / "sync.sqlite").string();
  if (!config.smtp.url.empty() && config.development_outbox())
    return make_error("smtp_url and outbox_dir are both set: choose SMTP or the development outbox");
  if (config.smtp.url.empty() && !config.development_outbox())
    return make_error("no mail transport: set smtp_url (with smtp_from) or, for development, outbox_dir");
  if (!config.smtp.url.empty()) {
    const auto& url = config.smtp.url;
    if (url.rfind("smtp://", 0) != 0 && url.rfind("smtps://", 0) != 0)
      return make_error("smtp_url: must start with smtp:// or smtps://");
    if (config.smtp.from.empty()) return make_error("smtp_from: needed with smtp_url");
  }
  if (config.allowed_origins.empty()) return make_error("allowed_origins: at least one origin is needed");
  for (const auto& origin : config.allowed_origins) {
    if (origin == "*") return make_error("allowed_origins: \"*\" is not allowed, list the origins");
  }
  // Store calls block (a commit waits for the disk, PostgreSQL for the network): more workers than
  // cores keep the cores busy while some wait (see bench/sync for the figures).
  if (config.threads == 0) config.threads = std::max(4u, 4 * std::thread::hardware_concurrency());
  return ok_status();
}

}  // namespace

Result<ConfigSources> config_sources_from_process(int argc, char** argv, char** envp) {
  ConfigSources sources;
  for (char** entry = envp; entry && *entry; ++entry) {
    std::string_view variable(*entry);
    if (variable.rfind(kEnvironmentPrefix, 0) != 0) continue;
    auto equals = variable.find('=');
    if (equals == std::string_view::npos) continue;
    sources.environment.emplace(std::string(variable.substr(0, equals)), std::string(variable.substr(equals + 1)));
  }
  for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
    if (const char* value = std::getenv(name)) sources.environment.emplace(name, value);
  }
  if (auto it = sources.environment.find("TARNWICK_SYNC_CONFIG"); it != sources.environment.end())
    sources.file = it->second;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.rfind("--", 0) != 0 || argument.size() == 2)
      return make_error("unexpected argument \"" + argument + "\" (see --help)");
    std::string key = argument.substr(2);
    std::string value;
    if (auto equals = key.find('='); equals != std::string::npos) {
      value = key.substr(equals + 1);
      key = key.substr(0, equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return make_error("--" + key + " needs a value");
    }
    std::replace(key.begin(), key.end(), '-', '_');
    if (key == "config") {
      sources.file = value;
    } else {
      sources.arguments.emplace_back(key, value);
    }
  }
  return sources;
}

Result<Config> load_config(const ConfigSources& sources) {
  Config config;
  if (!sources.file.empty()) {
    auto status = apply_file(config, sources.file);
    if (!status) return Error{status.error()};
  }
  for (const auto& row : key_table()) {
    std::string variable(kEnvironmentPrefix);
    for (const char* c = row.name; *c; ++c) variable.push_back(static_cast<char>(std::toupper(*c)));
    auto it = sources.environment.find(variable);
    if (it == sources.environment.end()) continue;
    auto status = apply(config, row.name, it->second, variable);
    if (!status) return Error{status.error()};
  }
  for (const auto& [key, value] : sources.arguments) {
    auto status = apply(config, key, value, "--" + key);
    if (!status) return Error{status.error()};
  }
  auto status = check(config, sources.environment);
  if (!status) return Error{status.error()};
  return config;
}

std::string redact_storage_url(const std::string& url) {
  // postgresql://user:password@host/db -> postgresql://user:***@host/db; password=... in key/value form.
  std::string out = url;
  auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    auto at = out.find('@', scheme + 3);
    auto colon = out.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
      out.replace(colon + 1, at - colon - 1, "***");
  }
  for (std::size_t pos = 0; (pos = out.find("password=", pos)) != std::string::npos;) {
    pos += 9;
    auto end = out.find_first_of("& ", pos);
    out.replace(pos, (end == std::string::npos ? out.size() : end) - pos, "***");
  }
  return out;
}

std::string config_help() {
  std::string help =
      "usage: tarnwick-sync [--config FILE] [--KEY=VALUE ...] [--check-config]\n"
      "--check-config checks the settings, prints one line and exits (0: valid, 2: not).\n"
      "Settings come from the file (key = value lines), then TARNWICK_SYNC_<KEY> environment\n"
      "variables, then --KEY=VALUE arguments. Keys:\n";
  for (const auto& row : key_table()) {
    help += "  ";
    help += row.name;
    help += std::string(std::max<std::size_t>(2, 36 - std::string_view(row.name).size()), ' ');
    help += row.help;
    help += '\n';
  }
  return help;
}

}  // namespace tarnwick::server
