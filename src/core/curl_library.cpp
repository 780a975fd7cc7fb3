// The curl functions the launcher calls, defined here as forwarders to
// libcurl opened at run time. Debian's libcurl pulls in a dozen more
// libraries (SSH, LDAP, Kerberos, RTMP, GnuTLS, ...) whose loading, and the
// longer symbol search they give every library bound after them, would hold
// up every start before main. Opened by the first curl call, on the thread
// that makes it, they stay out of the global scope. If it cannot be opened,
// every call fails as libcurl's own set-up failures do and curl_easy_strerror
// gives the loader's reason.
//
// Built with hidden visibility: the executable exports its symbols (GTK's
// modules look them up), and libcurl must bind its own calls to itself.
#define CURL_DISABLE_TYPECHECK  // curl_easy_setopt is defined here, not a macro
#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "platform/shared_library.hpp"

// Every value curl_easy_setopt takes is one long, pointer, curl_off_t or
// function pointer, and on x86-64 each travels as one 8-byte integer-class
// argument: one such word read from the list forwards any of them.
#if !defined(__x86_64__)
#error "curl_easy_setopt's forwarder assumes the x86-64 calling convention"
#endif
static_assert(sizeof(long) == 8 && sizeof(curl_off_t) == 8 && sizeof(void*) == 8);

#define LAUNCHER_CURL_FUNCTIONS(X) \
  X(curl_global_init)              \
  X(curl_version_info)             \
  X(curl_easy_init)                \
  X(curl_easy_cleanup)             \
  X(curl_easy_setopt)              \
  X(curl_easy_perform)             \
  X(curl_easy_strerror)            \
  X(curl_slist_append)             \
  X(curl_slist_free_all)

namespace launcher::core {

namespace {

struct Curl {
  std::string error;  // why libcurl is not there; empty when it is
#define LAUNCHER_CURL_POINTER(name) decltype(&::name) name = nullptr;
  LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_POINTER)
#undef LAUNCHER_CURL_POINTER
};

Curl load() {
  Curl curl;
  auto library = platform::open_shared_library("libcurl.so.4");
  if (!library) {
    curl.error = "libcurl could not be loaded: " + library.error();
    return curl;
  }
#define LAUNCHER_CURL_LOOKUP(name)                                           \
  curl.name = reinterpret_cast<decltype(curl.name)>(library->symbol(#name)); \
  if (!curl.name) {                                                          \
    curl.error = "libcurl could not be loaded: libcurl.so.4 has no " #name;  \
    return curl;                                                             \
  }
  LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_LOOKUP)
#undef LAUNCHER_CURL_LOOKUP
  return curl;
}

// Never destroyed: a detached thread may still call curl when main returns.
const Curl& curl() {
  static const Curl* loaded = new Curl(load());
  return *loaded;
}

}  // namespace

}  // namespace launcher::core

using launcher::core::curl;

extern "C" {

CURLcode curl_global_init(long flags) {
  const auto& c = curl();
  return c.error.empty() ? c.curl_global_init(flags) : CURLE_FAILED_INIT;
}

curl_version_info_data* curl_version_info(CURLversion version) {
  const auto& c = curl();
  return c.error.empty() ? c.curl_version_info(version) : nullptr;
}

CURL* curl_easy_init() {
  const auto& c = curl();
  return c.error.empty() ? c.curl_easy_init() : nullptr;
}

// Handles and lists exist only when the library is there.
void curl_easy_cleanup(CURL* easy) {
  if (const auto& c = curl(); c.error.empty()) c.curl_easy_cleanup(easy);
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto& c = curl(); c.error.empty()) c.curl_slist_free_all(list);
}

// curl.h fixes the signature, an enum before the "..." as in libcurl's own
// definition; on x86-64 va_start does not depend on that parameter's type.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  void* value = va_arg(arguments, void*);
  va_end(arguments);
  const auto& c = curl();
  return c.error.empty() ? c.curl_easy_setopt(easy, option, value) : CURLE_FAILED_INIT;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* easy) {
  const auto& c = curl();
  return c.error.empty() ? c.curl_easy_perform(easy) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const auto& c = curl();
  return c.error.empty() ? c.curl_easy_strerror(code) : c.error.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto& c = curl();
  return c.error.empty() ? c.curl_slist_append(list, text) : nullptr;
}

}  // extern "C"
