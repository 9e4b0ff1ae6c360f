#include "core/org/curl_library.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    CurlLibrary library{};
    std::string error;
    bool ok = false;
};

template <typename Function>
bool find(void* handle, const char* name, Function& function, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        error = std::string("libcurl: ") + name + " not found";
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded load() {
    Loaded loaded;
    // Never unloaded: libcurl and the TLS library it uses keep process-wide state.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        loaded.error = reason ? reason : "libcurl.so.4 cannot be loaded";
        return loaded;
    }
    CurlLibrary& curl = loaded.library;
    std::string& error = loaded.error;
    loaded.ok = find(handle, "curl_global_init", curl.global_init, error) &&
                find(handle, "curl_easy_init", curl.easy_init, error) &&
                find(handle, "curl_easy_setopt", curl.easy_setopt, error) &&
                find(handle, "curl_easy_perform", curl.easy_perform, error) &&
                find(handle, "curl_easy_getinfo", curl.easy_getinfo, error) &&
                find(handle, "curl_easy_cleanup", curl.easy_cleanup, error) &&
                find(handle, "curl_easy_strerror", curl.easy_strerror, error) &&
                find(handle, "curl_slist_append", curl.slist_append, error) &&
                find(handle, "curl_slist_free_all", curl.slist_free_all, error) &&
                find(handle, "curl_url", curl.url, error) &&
                find(handle, "curl_url_set", curl.url_set, error) &&
                find(handle, "curl_url_get", curl.url_get, error) &&
                find(handle, "curl_url_cleanup", curl.url_cleanup, error) &&
                find(handle, "curl_free", curl.free, error);
    // libcurl's global state is not thread-safe to set up; this runs once, under the static's
    // initialisation guard.
    if (loaded.ok && curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.ok = false;
        loaded.error = "curl_global_init failed";
    }
    return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}
