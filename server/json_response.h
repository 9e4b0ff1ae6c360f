#pragma once

#include <string>

// An answer of the service: every body is a compact JSON document.
struct JsonResponse {
    int status = 200;
    std::string body;
    std::string allow;  // the Allow header of a 405
};

// {"success": true}
JsonResponse success_response();
// {"success": false, "error": "..."} with the given status.
JsonResponse error_response(int status, const std::string& error);
