// libcurl is loaded on the first call into it, not with the program: a start that makes no
// request maps none of libcurl's two dozen libraries (TLS, Kerberos, LDAP, SSH...). These are the
// libcurl entry points the program uses, each handing on to the library's own.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Holds one pointer per libcurl entry point, each typed with decltype of the header's own
// declaration so that every forwarding call below is checked against libcurl's prototype. All stay
// null until Curl() has found the whole set.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
};

// Casts what dlsym found to the slot's exact type and reports whether the name was there. The
// loader chains these calls with &&, so the first missing name stops the lookups that follow.
template <typename F>
bool Find(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// nullptr when libcurl cannot be loaded; then every call fails as libcurl's own failures do.
const CurlApi* Curl() {
  // These statics are shared by every thread. call_once runs the load exactly once, even when
  // threads race to it, and later calls only read `loaded`. A failed load is not tried again, so
  // each later call also gets nullptr.
  static CurlApi api;
  static const CurlApi* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW binds all of libcurl's own symbols at load time, so a missing dependency fails here
    // rather than in the middle of a request. The handle is never closed, so the pointers found
    // below stay valid for the life of the process.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    bool ok = library != nullptr;
    ok = ok && Find(library, "curl_global_init", api.global_init);
    ok = ok && Find(library, "curl_global_cleanup", api.global_cleanup);
    ok = ok && Find(library, "curl_free", api.free);
    ok = ok && Find(library, "curl_slist_append", api.slist_append);
    ok = ok && Find(library, "curl_slist_free_all", api.slist_free_all);
    ok = ok && Find(library, "curl_share_init", api.share_init);
    ok = ok && Find(library, "curl_share_setopt", api.share_setopt);
    ok = ok && Find(library, "curl_share_cleanup", api.share_cleanup);
    ok = ok && Find(library, "curl_easy_strerror", api.easy_strerror);
    ok = ok && Find(library, "curl_easy_pause", api.easy_pause);
    ok = ok && Find(library, "curl_easy_init", api.easy_init);
    ok = ok && Find(library, "curl_easy_setopt", api.easy_setopt);
    ok = ok && Find(library, "curl_easy_perform", api.easy_perform);
    ok = ok && Find(library, "curl_easy_cleanup", api.easy_cleanup);
    ok = ok && Find(library, "curl_easy_getinfo", api.easy_getinfo);
    ok = ok && Find(library, "curl_multi_init", api.multi_init);
    ok = ok && Find(library, "curl_multi_add_handle", api.multi_add_handle);
    ok = ok && Find(library, "curl_multi_remove_handle", api.multi_remove_handle);
    ok = ok && Find(library, "curl_multi_poll", api.multi_poll);
    ok = ok && Find(library, "curl_multi_perform", api.multi_perform);
    ok = ok && Find(library, "curl_multi_cleanup", api.multi_cleanup);
    ok = ok && Find(library, "curl_multi_info_read", api.multi_info_read);
    ok = ok && Find(library, "curl_url", api.url);
    ok = ok && Find(library, "curl_url_cleanup", api.url_cleanup);
    ok = ok && Find(library, "curl_url_get", api.url_get);
    ok = ok && Find(library, "curl_url_set", api.url_set);
    if (ok) {
      // The table is published only when all 26 names were found, so a caller never sees a partly
      // filled table.
      loaded = &api;
    } else {
      // dlerror describes the most recent dlopen or dlsym failure. It returns null when no dl call
      // has failed since it was last queried, and the fallback text covers that case.
      const char* why = dlerror();
      std::fprintf(stderr, "libcurl could not be loaded (%s); no request can be made.\n",
                   why ? why : "an entry point is missing");
    }
  });
  return loaded;
}

}  // namespace

extern "C" {

// Every wrapper asks Curl() first, so whichever libcurl call comes first performs the load.
// Without the library, each wrapper returns the failure that libcurl itself uses for that call
// (CURLE_FAILED_INIT here), and the void ones do nothing.
CURLcode curl_global_init(long flags) {
  const CurlApi* c = Curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  if (const CurlApi* c = Curl()) c->global_cleanup();
}

void curl_free(void* p) {
  if (const CurlApi* c = Curl()) c->free(p);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
  const CurlApi* c = Curl();
  return c ? c->slist_append(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (const CurlApi* c = Curl()) c->slist_free_all(list);
}

CURLSH* curl_share_init(void) {
  const CurlApi* c = Curl();
  return c ? c->share_init() : nullptr;
}

// The one argument goes on with the type its option takes.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  const CurlApi* c = Curl();
  if (c == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode result;
  switch (option) {
    // The lock-data kind is an enum, and enums are promoted to int when passed through `...`.
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      result = c->share_setopt(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      result = c->share_setopt(share, option, va_arg(args, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      result = c->share_setopt(share, option, va_arg(args, curl_unlock_function));
      break;
    default:
      // The options left over, such as CURLSHOPT_USERDATA, take a pointer.
      result = c->share_setopt(share, option, va_arg(args, void*));
      break;
  }
  va_end(args);
  return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  const CurlApi* c = Curl();
  return c ? c->share_cleanup(share) : CURLSHE_NOT_BUILT_IN;
}

const char* curl_easy_strerror(CURLcode code) {
  const CurlApi* c = Curl();
  // libcurl's own messages are static strings, and this fallback is a literal as well, so callers
  // never free the result.
  return c ? c->easy_strerror(code) : "libcurl could not be loaded";
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
  const CurlApi* c = Curl();
  return c ? c->easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  const CurlApi* c = Curl();
  return c ? c->easy_init() : nullptr;
}

// The option's number tells the type of its one argument (see CURLOPTTYPE_* in curl.h).
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const CurlApi* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = c->easy_setopt(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = c->easy_setopt(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    // Any callback is read as one generic function-pointer type and handed on unchanged. libcurl
    // converts it back to the type that the option expects.
    result = c->easy_setopt(curl, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    // curl_off_t is 64 bits wide even where long is 32 bits, so reading it as long would take the
    // wrong amount from the argument list.
    result = c->easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    // Blob options take a pointer to a struct curl_blob.
    result = c->easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* curl) {
  const CurlApi* c = Curl();
  return c ? c->easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (const CurlApi* c = Curl()) c->easy_cleanup(curl);
}

// Every piece of information is answered through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const CurlApi* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* answer = va_arg(args, void*);
  va_end(args);
  return c->easy_getinfo(curl, info, answer);
}

CURLM* curl_multi_init(void) {
  const CurlApi* c = Curl();
  return c ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  const CurlApi* c = Curl();
  return c ? c->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const CurlApi* c = Curl();
  return c ? c->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  const CurlApi* c = Curl();
  return c ? c->multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running_handles) {
  const CurlApi* c = Curl();
  return c ? c->multi_perform(multi, running_handles) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const CurlApi* c = Curl();
  return c ? c->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
  const CurlApi* c = Curl();
  return c ? c->multi_info_read(multi, msgs_in_queue) : nullptr;
}

CURLU* curl_url(void) {
  const CurlApi* c = Curl();
  return c ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const CurlApi* c = Curl()) c->url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const CurlApi* c = Curl();
  // When libcurl is absent, both URL calls report CURLUE_OUT_OF_MEMORY.
  return c ? c->url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const CurlApi* c = Curl();
  return c ? c->url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
