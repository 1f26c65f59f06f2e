// Random codes and tokens, and their digests (see secrets.h).
#include "auth/secrets.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace tarnwick::server {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kCodeDigestPrefix = "hmac:";

// Each byte becomes two lowercase digits, high nibble first, so 0xa7 gives "a7". The output is
// twice the input length.
std::string to_hex(const unsigned char* data, std::size_t size) {
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHexDigits[data[i] >> 4];
    out[2 * i + 1] = kHexDigits[data[i] & 0x0f];
  }
  return out;
}

// ERR_get_error pops the oldest code from this thread's OpenSSL error queue; its number goes into
// the message unchanged.
Error random_error() { return make_error("random source failed: " + std::to_string(ERR_get_error())); }

}  // namespace

Result<std::string> make_one_time_code(int digits) {
  // Up to 18 digits keeps 10^digits well inside 64 bits, so modulus cannot overflow.
  if (digits < 1 || digits > 18) return make_error("one-time code length out of range");
  std::uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  // Rejection sampling: draws above the largest multiple of the modulus would bias low codes.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % modulus;
  for (;;) {
    std::uint64_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) return random_error();
    if (draw >= limit) continue;
    std::string code = std::to_string(draw % modulus);
    // Left-pads with zeros: a remainder of 4217 with 8 digits gives "00004217".
    return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
  }
}

Result<std::string> make_bearer_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return random_error();
  return to_hex(bytes.data(), bytes.size());
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return to_hex(digest.data(), size);
}

std::string one_time_code_digest(std::string_view secret, std::string_view email, std::string_view code) {
  // The newline between address and code keeps two different pairs from building the same
  // material. Addresses from normalize_email never contain a newline.
  std::string material;
  material.reserve(email.size() + code.size() + 1);
  material.append(email).push_back('\n');
  material.append(code);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest.data(), &size);
  return std::string(kCodeDigestPrefix) + to_hex(digest.data(), size);
}

bool is_current_code_digest(std::string_view stored) { return stored.starts_with(kCodeDigestPrefix); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  // A length mismatch returns at once, so only the lengths affect timing. CRYPTO_memcmp then
  // compares the contents without stopping at the first difference.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarnwick::server
