// libcurl for the published-version fetch, opened the first time a fetch needs it rather than
// linked: the library and what it pulls in (OpenSSL, LDAP, SSH, Kerberos) would otherwise be
// mapped and relocated at every start, before the window shows, for one request made later.
#pragma once

#include <curl/curl.h>

#include "host/result.h"

namespace tarnwick {

// The libcurl entry points the fetch uses, resolved from the shared library.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

// The library, opened and set up (curl_global_init) by the first call, from whichever thread; every
// later call gives the same outcome. Fails with the loader's description when the library or one of
// its entry points cannot be found, or with libcurl's text when its set-up fails. Never unloaded.
Result<const CurlLibrary*> curl_library();

}  // namespace tarnwick
