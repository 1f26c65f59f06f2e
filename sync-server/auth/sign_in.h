// Sign-in by e-mail and one-time code, the demo grant, and bearer tokens: the rules of the flow,
// independent of HTTP. Codes and tokens are random and stored only as digests (keyed for codes); limits are
// counted in the store, so they hold across threads and server instances. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "auth/code_mailer.h"
#include "config/config.h"
#include "store/store.h"

namespace tarnwick::server {

// Why a sign-in step failed, in the terms the client shows: `type` is a stable code (the list is in
// sync-server/README.md), `message` an English text whose {name} placeholders `params` fills.
struct SignInFailure {
  enum class Kind {
    kInvalidRequest,  // 400
    kUnauthorized,    // 401: a wrong, expired or used-up code; a missing, unknown or expired token
    kForbidden,       // 403: the demo grant for another address
    kRateLimited,     // 429, with retry_after
    kUnavailable,     // 503: the store or the mail server cannot be reached
    kInternal,        // 500
  };
  Kind kind = Kind::kInternal;
  std::string type;
  std::string message;
  nlohmann::json params = nlohmann::json::object();
  std::chrono::seconds retry_after{0};
};

// A value or a SignInFailure. Check ok() before value().
template <typename T>
class SignInResult {
 public:
  SignInResult(T value) : state_(std::move(value)) {}                  // NOLINT(google-explicit-constructor)
  SignInResult(SignInFailure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const SignInFailure& failure() const { return std::get<SignInFailure>(state_); }

 private:
  std::variant<T, SignInFailure> state_;
};

// A code was sent to `email` (lower-cased) and is valid for `lifetime`.
struct CodeSent {
  std::string email;
  std::chrono::seconds lifetime{0};
};

// A signed-in session: the bearer token (shown to the client once, never stored) and its account.
struct Session {
  std::string token;
  store::User user;
};

// Lower-cases `text` and checks it as an e-mail address the way the interface does
// (local@domain.tld, at most 254 characters); nullopt when it is not one.
std::optional<std::string> normalize_email(std::string_view text);

class SignIn {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch

  // All references must outlive the SignIn. `code_secret` keys the stored code digests (see
  // code_secret.h). `clock` defaults to the system clock.
  SignIn(const Config& config, store::Store& store, CodeMailer& mailer, std::string code_secret, Clock clock = {});

  // Makes a new code for `email`, replacing any earlier one, and sends it. Limited per address and
  // per `client` (the caller's network address).
  SignInResult<CodeSent> request_code(std::string_view email, const std::string& client);

  // Exchanges the pending code of `email` for a session; creates the account on first sign-in.
  // Every call spends one of the code's attempts; a correct code is used up.
  SignInResult<Session> verify_code(std::string_view email, std::string_view code, const std::string& client);

  // Signs in the configured demo address without a code; refused for any other address.
  SignInResult<Session> demo_grant(std::string_view email, const std::string& client);

  // The account id a bearer token signs in; kUnauthorized when the token is unknown, revoked or
  // expired. One store read: the sync routes need nothing more.
  SignInResult<store::UserId> authenticate(std::string_view token);

  // The account a bearer token signs in, with its address (authenticate plus one read).
  SignInResult<store::User> current_user(std::string_view token);

  // Revokes `token`, or every token of its account when `everywhere`; returns how many were revoked.
  SignInResult<std::int64_t> sign_out(std::string_view token, bool everywhere);

 private:
  std::optional<SignInFailure> check_limit(const std::string& key, int limit);
  SignInResult<Session> open_session(const std::string& email);

  const Config& config_;
  store::Store& store_;
  CodeMailer& mailer_;
  std::string code_secret_;
  Clock clock_;
};

// The failure for a store error (503 for kUnavailable, else 500); the details go to the log.
SignInFailure store_failure(const store::StoreError& error);

}  // namespace tarnwick::server
