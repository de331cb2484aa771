// libcurl stays the REST client's transport, but it is loaded on the first call into it instead
// of at process start: it brings two dozen libraries that a start never needs. These are the few
// libcurl functions the client calls, each forwarding to the library loaded on first use. They
// are hidden, so they stand in for libcurl only inside the image that links them and never for
// libcurl's own calls.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdio>

// The system headers curl.h uses come first, so that only libcurl's own declarations fall under
// the pragma. Everything declared from here on, libcurl's functions included, is hidden.
#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>

namespace {

struct CurlApi {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    bool loaded = false;
};

template <typename F>
bool resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// Loaded once, on the first call from any thread; a library that cannot be loaded makes every
// call fail as libcurl's own calls fail (null handles, CURLE_FAILED_INIT).
const CurlApi& curlApi() {
    static const CurlApi api = [] {
        CurlApi a;
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return a;
        }
        a.loaded = resolve(library, "curl_global_init", a.globalInit) &&
                   resolve(library, "curl_easy_init", a.easyInit) &&
                   resolve(library, "curl_easy_setopt", a.easySetopt) &&
                   resolve(library, "curl_easy_perform", a.easyPerform) &&
                   resolve(library, "curl_easy_getinfo", a.easyGetinfo) &&
                   resolve(library, "curl_easy_cleanup", a.easyCleanup) &&
                   resolve(library, "curl_slist_append", a.slistAppend) &&
                   resolve(library, "curl_slist_free_all", a.slistFreeAll);
        return a;
    }();
    return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlApi& api = curlApi();
    return api.loaded ? api.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlApi& api = curlApi();
    return api.loaded ? api.easyInit() : nullptr;
}

// The one argument after the option is a long, a pointer (data or function) or a curl_off_t, as
// the option's number range says.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const CurlApi& api = curlApi();
    if (!api.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = api.easySetopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = api.easySetopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = api.easySetopt(curl, option, va_arg(args, curl_off_t));
    } else {
        result = api.easySetopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    const CurlApi& api = curlApi();
    return api.loaded ? api.easyPerform(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const CurlApi& api = curlApi();
    if (!api.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, info);
    const CURLcode result = api.easyGetinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

void curl_easy_cleanup(CURL* curl) {
    const CurlApi& api = curlApi();
    if (api.loaded) {
        api.easyCleanup(curl);
    }
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const CurlApi& api = curlApi();
    return api.loaded ? api.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const CurlApi& api = curlApi();
    if (api.loaded) {
        api.slistFreeAll(list);
    }
}

}  // extern "C"

#pragma GCC visibility pop
