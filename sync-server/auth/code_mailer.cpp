// SMTP and outbox delivery of one-time codes (see code_mailer.h).
#include "auth/code_mailer.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "auth/secrets.h"
#include "config/log.h"

namespace tarnwick::server {
namespace {

// Formats the current time in UTC with a fixed +0000 zone. It uses gmtime_r, which writes into the
// caller's struct, so concurrent sends do not share the static buffer that gmtime returns.
std::string rfc5322_date() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

class SmtpMailer final : public CodeMailer {
 public:
  explicit SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {
    // curl_global_init must run once per process before any other curl use, and it is not
    // thread-safe. The function-local once_flag makes the first SmtpMailer to be built do it, even
    // when several are built at once.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  // Composes the whole mail up front and streams it to curl through the read callback. Each call
  // has its own curl handle and payload, so concurrent sends share only settings_.
  Status send_code(const std::string& email, const std::string& code, std::chrono::seconds lifetime) override {
    struct Payload {
      std::string text;
      std::size_t sent = 0;
    } payload{compose_code_mail(settings_.from, email, code, lifetime)};

    CURL* curl = curl_easy_init();
    if (!curl) return make_error("smtp: curl_easy_init failed");
    // The recipient list holds just this one address, in angle brackets. It must stay alive until
    // curl_easy_perform returns and is freed right after.
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + email + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
    // Restricting curl to smtp and smtps means a URL of any other scheme fails instead of being
    // fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// must upgrade with STARTTLS; the code must never cross the network in the clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // An empty ca_file leaves curl's default certificate store in place.
    if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
    // Credentials are set only when a user name is configured; otherwise the password is not
    // passed to curl.
    if (!settings_.username.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.username.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + settings_.from + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Stops curl from using signals for its timeouts, which matters because sends run on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A stalled server fails the send within 10 seconds to connect or 30 for the whole exchange,
    // instead of holding the worker.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION, +[](char* buffer, std::size_t size, std::size_t count, void* user) -> std::size_t {
          auto* data = static_cast<Payload*>(user);
          // With 10 bytes left and a 16384-byte buffer, n is 10 and sent reaches the end; the next
          // call gets n = 0.
          std::size_t n = std::min(size * count, data->text.size() - data->sent);
          std::memcpy(buffer, data->text.data() + data->sent, n);
          data->sent += n;
          return n;
        });
    CURLcode result = curl_easy_perform(curl);
    // Both are released before the result is checked, so the error path frees them too.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) return make_error(std::string("smtp: ") + curl_easy_strerror(result));
    return ok_status();
  }

 private:
  SmtpSettings settings_;
};

// Development only: the mail goes to a file and the code to the log, so that a developer (or a
// test) can sign in without a mail server.
class OutboxMailer final : public CodeMailer {
 public:
  explicit OutboxMailer(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Status send_code(const std::string& email, const std::string& code, std::chrono::seconds lifetime) override {
    // One counter is shared by every outbox mailer in the process. The atomic increment keeps
    // names distinct when two codes are written in the same millisecond.
    static std::atomic<unsigned> sequence{0};
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The name sorts by time; the address is safe in a name because it passed validation.
    char prefix[48];
    // Milliseconds are zero-padded to 13 digits and the counter to 6, e.g.
    // "0000000005000-000007-", so that names sort by time. The counter wraps at 1000000.
    std::snprintf(prefix, sizeof prefix, "%013lld-%06u-", static_cast<long long>(now_ms), sequence++ % 1000000);
    std::string name = prefix + email;
    // The mail is written under a hidden .tmp name and then renamed to .eml within the same
    // folder, so anyone listing .eml files never sees a half-written mail.
    auto temporary = folder_ / ("." + name + ".tmp");
    auto final_path = folder_ / (name + ".eml");
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << compose_code_mail("tarnwick-sync@localhost", email, code, lifetime);
      // flush also reports a failed open, so this one check covers both failures.
      if (!out.flush()) return make_error("outbox: cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, final_path, error);
    if (error) return make_error("outbox: cannot rename into " + final_path.string() + ": " + error.message());
    log_info("development outbox: sign-in code for " + email + " is " + code + " (" + final_path.string() + ")");
    return ok_status();
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

// Message-ID takes the first 32 hex digits of a random token, or the current time in seconds if
// the random source fails. Its domain is whatever follows the first @ in from.
std::string compose_code_mail(const std::string& from, const std::string& to, const std::string& code,
                              std::chrono::seconds lifetime) {
  auto token = make_bearer_token();
  std::string message_id = (token ? token.value().substr(0, 32) : std::to_string(std::time(nullptr)));
  std::string domain = from.substr(from.find('@') == std::string::npos ? 0 : from.find('@') + 1);
  // Integer division truncates: a 90-second lifetime reads as 1 minute, and anything under 60
  // seconds as 0.
  std::string minutes = std::to_string(lifetime.count() / 60);
  return "Date: " + rfc5322_date() + "\r\n" + "From: Tarnwick <" + from + ">\r\n" + "To: <" + to + ">\r\n" +
         "Message-ID: <" + message_id + "@" + (domain.empty() ? "localhost" : domain) + ">\r\n" +
         "Subject: Your Tarnwick sign-in code: " + code + "\r\n" +
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n"
         "Your one-time code for signing in to Tarnwick is:\r\n"
         "\r\n"
         "    " +
         code +
         "\r\n"
         "\r\n"
         "It is valid for " +
         minutes + " minutes. If you did not ask for it, ignore this mail.\r\n";
}

// A non-empty smtp.url selects SMTP. Otherwise the outbox folder and its parents are created now,
// so the first send does not meet a missing folder and a bad path fails at startup.
Result<std::unique_ptr<CodeMailer>> make_code_mailer(const Config& config) {
  if (!config.smtp.url.empty()) return std::unique_ptr<CodeMailer>(std::make_unique<SmtpMailer>(config.smtp));
  std::error_code error;
  std::filesystem::create_directories(config.outbox_dir, error);
  if (error) return make_error("outbox_dir: cannot create " + config.outbox_dir.string() + ": " + error.message());
  return std::unique_ptr<CodeMailer>(std::make_unique<OutboxMailer>(config.outbox_dir));
}

}  // namespace tarnwick::server
