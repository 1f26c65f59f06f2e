// Random secrets and their digests for sign-in: one-time codes, bearer tokens, and the digests
// under which both are stored (keyed for codes, plain SHA-256 for tokens). Randomness comes from OpenSSL's RAND_bytes; nothing here
// keeps state, so every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/result.h"

namespace tarnwick::server {

// A one-time code of `digits` decimal digits (1..18), uniformly drawn. Fails only when the
// system's random source fails.
Result<std::string> make_one_time_code(int digits);

// A bearer token: 32 random bytes written as 64 lowercase hex digits. Fails only when the
// system's random source fails.
Result<std::string> make_bearer_token();

// SHA-256 of `text`, as 64 lowercase hex digits.
std::string sha256_hex(std::string_view text);

// The stored form of a one-time code: "hmac:" and HMAC-SHA-256 under the server's code secret
// (code_secret.h) over the address and the code, in hex. The same code sent to two addresses is
// stored differently, and without the secret a stored digest cannot be tried against the 10^8
// possible codes. Digests of an earlier form lack the prefix (is_current_code_digest).
std::string one_time_code_digest(std::string_view secret, std::string_view email, std::string_view code);

// True when `stored` has the form one_time_code_digest writes today.
bool is_current_code_digest(std::string_view stored);

// Compares two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tarnwick::server
