// Delivery of one-time codes: by SMTP (libcurl) in production, or into an outbox folder and the log
// for development. Both are blocking and thread-safe; call them from a request worker.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "config/config.h"
#include "config/result.h"

namespace tarnwick::server {

class CodeMailer {
 public:
  virtual ~CodeMailer() = default;

  // Sends `code` to `email` (already validated: no spaces or line breaks), saying how long it is
  // valid. Fails when the mail could not be handed over; the message is for the log only.
  virtual Status send_code(const std::string& email, const std::string& code, std::chrono::seconds lifetime) = 0;
};

// The mailer the configuration asks for: SMTP when smtp.url is set, else the development outbox.
// Fails when the outbox folder cannot be created.
Result<std::unique_ptr<CodeMailer>> make_code_mailer(const Config& config);

// The text of a code mail (headers and body, CRLF line ends) as handed to SMTP or the outbox.
std::string compose_code_mail(const std::string& from, const std::string& to, const std::string& code,
                              std::chrono::seconds lifetime);

}  // namespace tarnwick::server
