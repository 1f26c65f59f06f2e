// Result<T> of the sync server's storage: a value or a StoreError. Every fallible store call returns
// one; library errors (sqlite3 codes, libpq states) are turned into a StoreError once, in the backend
// that met them, and no exception leaves a store.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarnwick::store {

// What kind of failure a StoreError is, so that the HTTP layer can choose its answer.
enum class StoreErrorCode {
  kUnavailable,      // the database cannot be reached or stayed busy/locked: retry later (503)
  kInvalidArgument,  // the caller broke a documented precondition (400 or a programming error)
  kCorrupt,          // stored data could not be read back (500, and worth an alarm)
  kInternal,         // anything else the database reported (500)
};

// The error side of a Result: a code and a description for the server log (never shown to clients).
struct StoreError {
  StoreErrorCode code = StoreErrorCode::kInternal;
  std::string message;
};

// Holds either a T or a StoreError. Check ok() before value(); error() is valid only when !ok().
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
  Result(StoreError error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const StoreError& error() const { return std::get<StoreError>(state_); }

 private:
  std::variant<T, StoreError> state_;
};

// For calls that give nothing back but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }
inline StoreError make_store_error(StoreErrorCode code, std::string message) {
  return StoreError{code, std::move(message)};
}

}  // namespace tarnwick::store
