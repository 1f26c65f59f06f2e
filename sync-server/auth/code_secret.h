// The server's secret key for one-time code digests: 32 random bytes in a file of the data folder,
// created on the first start with mode 0600 and read on every later start. Instances that share
// one database must share this file too. The key never goes to the log.
#pragma once

#include <filesystem>
#include <string>

#include "config/result.h"

namespace tarnwick::server {

// The name of the secret's file inside the data folder.
inline constexpr const char* kCodeSecretFileName = "code-secret.key";

// Reads the secret from `file` (64 hex digits), or creates the file with a new random secret
// (mode 0600, its folder with 0700 when missing) when there is none; two processes starting at
// once end up with the same secret. Fails when the file cannot be created or read, or holds
// something else; the message names the file, never the secret.
Result<std::string> load_or_create_code_secret(const std::filesystem::path& file);

}  // namespace tarnwick::server
