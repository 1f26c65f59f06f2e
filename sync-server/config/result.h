// Result<T> of the server's own code (configuration, sign-in, mail, HTTP set-up): a value or an
// error text. Library errors (CURLcode, OpenSSL, errno) become a Result once, where they arise.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarnwick::server {

// The error side of a Result: a description for the log or the operator, never empty.
struct Error {
  std::string message;
};

// Holds either a T or an Error. Check ok() before value(); error() is valid only when !ok().
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

// For operations that give nothing back but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }
inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace tarnwick::server
