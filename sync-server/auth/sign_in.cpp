// The sign-in rules (see sign_in.h). Order matters in verify_code: the attempt is spent in the
// store before the hash is compared, and only the request that deletes the code signs in.
#include "auth/sign_in.h"

#include <algorithm>
#include <cctype>

#include "auth/secrets.h"
#include "config/log.h"

namespace tarnwick::server {
namespace {

constexpr int kCodeDigits = 8;
// Rate limits count in fixed one-hour buckets of the clock, not in a sliding hour.
constexpr std::int64_t kLimitWindowMs = 3600 * 1000;
constexpr std::size_t kMaxEmailLength = 254;
// make_bearer_token always yields 64 hex digits, so a token of any other length is refused without
// a store lookup.
constexpr std::size_t kTokenLength = 64;

using Kind = SignInFailure::Kind;

// retry_after starts at zero; callers that want a retry hint set it after building the failure.
SignInFailure failure(Kind kind, std::string type, std::string message,
                      nlohmann::json params = nlohmann::json::object()) {
  return SignInFailure{kind, std::move(type), std::move(message), std::move(params), std::chrono::seconds(0)};
}

SignInFailure unauthorized() {
  return failure(Kind::kUnauthorized, "UNAUTHORIZED", "You are not signed in. Please sign in again.");
}

bool is_local_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool is_domain_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<std::string> normalize_email(std::string_view text) {
  if (text.empty() || text.size() > kMaxEmailLength) return std::nullopt;
  std::string email(text);
  for (char& c : email) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // local@domain.tld: the domain's last dot is followed by two or more letters.
  auto at = email.find('@');
  // at == 0 means an empty local part, such as "@example.org".
  if (at == std::string::npos || at == 0) return std::nullopt;
  std::string_view local(email.data(), at);
  std::string_view domain(email.data() + at + 1, email.size() - at - 1);
  if (!std::all_of(local.begin(), local.end(), is_local_char)) return std::nullopt;
  if (!std::all_of(domain.begin(), domain.end(), is_domain_char)) return std::nullopt;
  auto dot = domain.rfind('.');
  // dot == 0 rejects a domain that starts with its only dot, such as "a@.org".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view top = domain.substr(dot + 1);
  if (top.size() < 2 ||
      !std::all_of(top.begin(), top.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return email;
}

// Every store error is logged. Only kUnavailable is reported as retryable, with a one-second hint;
// every other code becomes an internal error.
SignInFailure store_failure(const store::StoreError& error) {
  log_error("store: " + error.message);
  if (error.code == store::StoreErrorCode::kUnavailable) {
    auto result = failure(Kind::kUnavailable, "SERVICE_UNAVAILABLE",
                          "The service is busy or unavailable. Please try again shortly.");
    result.retry_after = std::chrono::seconds(1);
    return result;
  }
  return failure(Kind::kInternal, "INTERNAL_ERROR", "The service met an internal error.");
}

// A null clock falls back to system time in milliseconds; a test can pass its own clock to move
// time.
SignIn::SignIn(const Config& config, store::Store& store, CodeMailer& mailer, std::string code_secret, Clock clock)
    : config_(config),
      store_(store),
      mailer_(mailer),
      code_secret_(std::move(code_secret)),
      clock_(clock ? std::move(clock) : Clock(system_now_ms)) {}

// Records a hit for key in the current hour bucket and passes while the store's count stays at or
// below limit. Beyond that, it fails with the time left until the bucket ends.
std::optional<SignInFailure> SignIn::check_limit(const std::string& key, int limit) {
  const std::int64_t now = clock_();
  auto hits = store_.hit_rate_limit(key, kLimitWindowMs, now);
  if (!hits) return store_failure(hits.error());
  if (hits.value() <= limit) return std::nullopt;
  // Rounds up to whole seconds. At now % window = 3000500 ms, 599500 ms remain, giving 600
  // seconds; the message then says 10 minutes.
  auto seconds = std::chrono::seconds((kLimitWindowMs - now % kLimitWindowMs + 999) / 1000);
  auto result =
      failure(Kind::kRateLimited, "RATE_LIMITED", "Too many sign-in attempts. Please try again in {minutes} minutes.",
              {{"minutes", std::to_string((seconds.count() + 59) / 60)}});
  result.retry_after = seconds;
  return result;
}

SignInResult<CodeSent> SignIn::request_code(std::string_view raw_email, const std::string& client) {
  auto email = normalize_email(raw_email);
  if (!email) {
    return failure(Kind::kInvalidRequest, "INVALID_EMAIL", "Please enter a valid e-mail address.");
  }
  // The client limit first: one client trying many addresses must not use up their quotas.
  if (auto limited = check_limit("code-client:" + client, config_.code_requests_per_client_per_hour)) return *limited;
  if (auto limited = check_limit("code-address:" + *email, config_.code_requests_per_address_per_hour)) return *limited;

  auto code = make_one_time_code(kCodeDigits);
  if (!code) {
    log_error(code.error());
    return failure(Kind::kInternal, "INTERNAL_ERROR", "The service met an internal error.");
  }
  const std::int64_t now = clock_();
  store::LoginCode stored;
  stored.email = *email;
  // Only the keyed digest of the code is stored, and it is stored before mailing, so a send
  // failure leaves it in place.
  stored.code_hash = one_time_code_digest(code_secret_, *email, code.value());
  stored.created_at_ms = now;
  stored.expires_at_ms = now + std::chrono::duration_cast<std::chrono::milliseconds>(config_.code_lifetime).count();
  stored.attempts_left = config_.code_max_attempts;
  if (auto put = store_.put_login_code(stored); !put) return store_failure(put.error());

  // A failed send is reported as unavailable with a 60-second retry hint; the mailer's text goes
  // only to the log.
  if (auto sent = mailer_.send_code(*email, code.value(), config_.code_lifetime); !sent) {
    log_error("sending the code mail failed: " + sent.error());
    auto result = failure(Kind::kUnavailable, "MAIL_FAILED",
                          "The code could not be sent to {email}. Please try again later.", {{"email", *email}});
    result.retry_after = std::chrono::seconds(60);
    return result;
  }
  return CodeSent{*email, config_.code_lifetime};
}

SignInResult<Session> SignIn::verify_code(std::string_view raw_email, std::string_view raw_code,
                                          const std::string& client) {
  auto email = normalize_email(raw_email);
  if (!email) return failure(Kind::kInvalidRequest, "INVALID_EMAIL", "Please enter a valid e-mail address.");
  // Verification counts against the client's token quota; no per-address limit applies here.
  if (auto limited = check_limit("token-client:" + client, config_.token_requests_per_client_per_hour)) return *limited;

  // A pasted code may carry blanks or line breaks around or inside it.
  std::string code;
  // Removes every whitespace character, so "1234 5678" and a code with a trailing line break both
  // compare as "12345678".
  for (char c : raw_code) {
    if (!std::isspace(static_cast<unsigned char>(c))) code.push_back(c);
  }

  auto pending = store_.find_login_code(*email);
  if (!pending) return store_failure(pending.error());
  if (!pending.value()) {
    return failure(Kind::kUnauthorized, "OTP_NOT_REQUESTED",
                   "There is no pending code for {email}. Please ask for a new code.", {{"email", *email}});
  }
  // A code stored in an earlier digest form cannot be checked any more; codes live minutes anyway.
  if (pending.value()->expires_at_ms <= clock_() || !is_current_code_digest(pending.value()->code_hash)) {
    return failure(Kind::kUnauthorized, "OTP_EXPIRED", "The code has expired. Please ask for a new code.");
  }
  // The attempt is spent in the store before the comparison, so parallel guesses each consume one.
  // An empty optional means no attempts were left; otherwise it holds the count remaining after
  // this one.
  auto left = store_.decrement_login_code_attempts(*email);
  if (!left) return store_failure(left.error());
  if (!left.value()) {
    return failure(Kind::kUnauthorized, "OTP_TOO_MANY_ATTEMPTS", "Too many wrong codes. Please ask for a new code.");
  }
  const std::string digest = one_time_code_digest(code_secret_, *email, code);
  if (!constant_time_equal(digest, pending.value()->code_hash)) {
    // A wrong code that used up the last attempt reports too many attempts rather than "0 attempts
    // left".
    if (*left.value() == 0) {
      return failure(Kind::kUnauthorized, "OTP_TOO_MANY_ATTEMPTS", "Too many wrong codes. Please ask for a new code.");
    }
    return failure(Kind::kUnauthorized, "OTP_INVALID", "The code is not correct. {attemptsLeft} attempts left.",
                   {{"attemptsLeft", std::to_string(*left.value())}});
  }
  // The delete is keyed on both address and digest, so it succeeds for only one request. It
  // returns false when a concurrent correct request already removed the code, or when a newer code
  // replaced it.
  auto deleted = store_.delete_login_code(*email, digest);
  if (!deleted) return store_failure(deleted.error());
  if (!deleted.value()) {
    // Another request used (or replaced) the code between our read and our delete.
    return failure(Kind::kUnauthorized, "OTP_NOT_REQUESTED",
                   "There is no pending code for {email}. Please ask for a new code.", {{"email", *email}});
  }
  return open_session(*email);
}

// The demo sign-in works only for the address that equals config demo_email once both are
// normalized; an invalid demo_email turns it off. The rate limit is checked before the address, so
// refused attempts count as well.
SignInResult<Session> SignIn::demo_grant(std::string_view raw_email, const std::string& client) {
  auto email = normalize_email(raw_email);
  auto demo = normalize_email(config_.demo_email);
  if (auto limited = check_limit("token-client:" + client, config_.token_requests_per_client_per_hour)) return *limited;
  if (!email || !demo || *email != *demo) {
    return failure(Kind::kForbidden, "DEMO_NOT_ALLOWED", "The demo sign-in is not available for this address.");
  }
  return open_session(*email);
}

// Finds or creates the user, then stores only the SHA-256 of a fresh token, along with the user id
// and the time. The plain token is returned to the caller and not kept.
SignInResult<Session> SignIn::open_session(const std::string& email) {
  const std::int64_t now = clock_();
  auto user = store_.find_or_create_user(email, now);
  if (!user) return store_failure(user.error());
  auto token = make_bearer_token();
  if (!token) {
    log_error(token.error());
    return failure(Kind::kInternal, "INTERNAL_ERROR", "The service met an internal error.");
  }
  store::TokenRecord record{sha256_hex(token.value()), user.value().id, now};
  if (auto put = store_.put_token(record); !put) return store_failure(put.error());
  log_info("signed in user " + std::to_string(user.value().id));
  return Session{token.value(), user.value()};
}

SignInResult<store::UserId> SignIn::authenticate(std::string_view token) {
  if (token.size() != kTokenLength) return unauthorized();
  const std::string digest = sha256_hex(token);
  auto record = store_.find_token(digest);
  if (!record) return store_failure(record.error());
  if (!record.value()) return unauthorized();
  const auto lifetime_ms = std::chrono::duration_cast<std::chrono::milliseconds>(config_.token_lifetime).count();
  // A token expires a fixed lifetime after it was created. An expired token is revoked as soon as
  // it is seen, so later lookups simply miss it.
  if (record.value()->created_at_ms + lifetime_ms <= clock_()) {
    if (auto revoked = store_.revoke_token(digest); !revoked) return store_failure(revoked.error());
    return failure(Kind::kUnauthorized, "TOKEN_EXPIRED", "Your sign-in has expired. Please sign in again.");
  }
  return record.value()->user_id;
}

SignInResult<store::User> SignIn::current_user(std::string_view token) {
  auto id = authenticate(token);
  if (!id.ok()) return id.failure();
  auto user = store_.find_user(id.value());
  if (!user) return store_failure(user.error());
  // A valid token whose user record is gone is treated as not signed in.
  if (!user.value()) return unauthorized();
  return *user.value();
}

// Returns how many tokens were revoked: all of the user's when everywhere is set, otherwise 0 or 1
// for this token. Either way the token must still authenticate first.
SignInResult<std::int64_t> SignIn::sign_out(std::string_view token, bool everywhere) {
  auto user = authenticate(token);
  if (!user.ok()) return user.failure();
  if (everywhere) {
    auto count = store_.revoke_all_tokens(user.value());
    if (!count) return store_failure(count.error());
    return count.value();
  }
  auto revoked = store_.revoke_token(sha256_hex(token));
  if (!revoked) return store_failure(revoked.error());
  return static_cast<std::int64_t>(revoked.value() ? 1 : 0);
}

}  // namespace tarnwick::server
