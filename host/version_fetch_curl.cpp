// Opens libcurl with dlopen by its soname and resolves the entry points the version fetch calls.
// The outcome is computed once (a function-local static) and kept for the whole run.
#include "host/version_fetch_curl.h"

#include <dlfcn.h>

#include <string>

namespace tarnwick {
namespace {

constexpr char kLibraryName[] = "libcurl.so.4";

std::string loader_error(const std::string& what) {
  const char* detail = dlerror();
  return "could not set up the HTTP client: " + what + (detail != nullptr ? std::string(": ") + detail : "");
}

template <typename Function>
bool resolve(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

Result<const CurlLibrary*> open_curl() {
  static CurlLibrary api{};
  // RTLD_LOCAL keeps libcurl's symbols out of the global namespace of the process.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return make_error(loader_error(std::string("cannot open ") + kLibraryName));
  decltype(&curl_global_init) global_init = nullptr;
  if (!resolve(library, "curl_global_init", global_init) || !resolve(library, "curl_easy_init", api.easy_init) ||
      !resolve(library, "curl_easy_setopt", api.easy_setopt) ||
      !resolve(library, "curl_easy_perform", api.easy_perform) ||
      !resolve(library, "curl_easy_cleanup", api.easy_cleanup) ||
      !resolve(library, "curl_easy_strerror", api.easy_strerror)) {
    return make_error(loader_error(std::string("missing entry point in ") + kLibraryName));
  }
  // Not thread safe in libcurl; the static below makes this run exactly once.
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return make_error(std::string("could not set up the HTTP client: ") + api.easy_strerror(code));
  }
  return &api;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> library = open_curl();
  return library;
}

}  // namespace tarnwick
