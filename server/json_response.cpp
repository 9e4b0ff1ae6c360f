#include "json_response.h"

#include "core/json_text.h"

JsonResponse success_response() { return {200, "{\"success\": true}", {}}; }

JsonResponse error_response(int status, const std::string& error) {
    Json body = Json::object();
    body["success"] = false;
    body["error"] = error;
    return {status, json_text(body, JsonLayout::Compact), {}};
}
