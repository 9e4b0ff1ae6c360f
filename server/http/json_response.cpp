#include "http/json_response.h"

#include "common/json/json_text.h"

JsonResponse json_response(int status, std::string body) {
    JsonResponse response;
    response.status = status;
    response.text = std::make_shared<const std::string>(std::move(body));
    return response;
}

JsonResponse success_response() { return json_response(200, "{\"success\": true}"); }

JsonResponse error_response(int status, const std::string& error) {
    Json body = Json::object();
    body["success"] = false;
    body["error"] = error;
    return json_response(status, json_text(body, JsonLayout::Compact));
}
