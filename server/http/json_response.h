#pragma once

#include <memory>
#include <string>

// An answer of the service: every body is a compact JSON document, which may be sent compressed.
// The bytes are shared, so a cached answer goes out to many clients without a copy each.
struct JsonResponse {
    int status = 200;
    std::shared_ptr<const std::string> text;
    std::string allow;  // the Allow header of a 405
    std::string cause;  // why a 503 was answered, for the request log; never sent
    // The Content-Encoding of a compressed body ("zstd", "gzip"); empty for the text itself.
    std::string content_encoding;
    // Whether the body was chosen by the request's Accept-Encoding (Vary: Accept-Encoding).
    bool varies_by_encoding = false;

    const std::string& body() const { return *text; }
};

JsonResponse json_response(int status, std::string body);
// {"success": true}
JsonResponse success_response();
// {"success": false, "error": "..."} with the given status.
JsonResponse error_response(int status, const std::string& error);
