#pragma once

#include <curl/curl.h>

#include <string>

// libcurl, loaded when the first request is made instead of with the program: local mode never
// needs it, and it brings two dozen libraries (for protocols this program never speaks) that
// would otherwise be mapped and relocated before the first window appears.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
    void (*url_cleanup)(CURLU* url);
    void (*free)(void* pointer);
};

// The library, loaded and set up once for the process (thread-safe); null when it cannot be
// loaded, with the loader's reason in error.
const CurlLibrary* curl_library(std::string& error);
