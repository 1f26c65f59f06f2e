// Creating and reading the code secret's file (see code_secret.h). The new file is written under a
// private name and then linked into place, so that a reader never sees it half written and of two
// processes starting at once, the second reads what the first wrote.
#include "auth/code_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "auth/secrets.h"
#include "config/log.h"

namespace tarnwick::server {
namespace {

constexpr std::size_t kSecretLength = 64;  // hex digits of 32 random bytes

std::string errno_text() { return std::strerror(errno); }

bool is_secret(const std::string& text) {
  return text.size() == kSecretLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> read_secret(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
    log_warning("the code secret " + file.string() + " can be read by other users; make it mode 0600");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot read the code secret " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  std::string secret = text.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (!is_secret(secret)) return make_error("the code secret " + file.string() + " does not hold 64 hex digits");
  return secret;
}

Status write_new_secret(const std::filesystem::path& file) {
  auto secret = make_bearer_token();  // 32 random bytes as 64 hex digits
  if (!secret) return Error{secret.error()};
  const std::filesystem::path temporary = file.string() + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot create the code secret " + temporary.string() + ": " + errno_text());
  const std::string text = secret.value() + "\n";
  const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const std::string write_error = errno_text();
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return make_error("cannot write the code secret " + temporary.string() + ": " + write_error);
  }
  // link() refuses an existing name: a secret another process put there first stays.
  const bool linked = ::link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST;
  const std::string link_error = errno_text();
  ::unlink(temporary.c_str());
  if (!linked) return make_error("cannot create the code secret " + file.string() + ": " + link_error);
  return ok_status();
}

}  // namespace

Result<std::string> load_or_create_code_secret(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    const auto folder = file.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
      std::filesystem::create_directories(folder, error);
      if (error) return make_error("cannot create " + folder.string() + ": " + error.message());
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    if (auto created = write_new_secret(file); !created) return Error{created.error()};
    log_info("created the code secret " + file.string());
  }
  return read_secret(file);
}

}  // namespace tarnwick::server
