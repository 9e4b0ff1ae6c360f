#pragma once

#include <string>

#include "http/json_response.h"

// The status line and header fields of an answer: a JSON body of its length, never to be
// cached, the allowed methods of a 405, the coding of a compressed body and whether the request's
// Accept-Encoding chose it, and "Connection: close" when none follows on the connection.
std::string response_head(const JsonResponse& response, bool keep_alive);

// The interim answer to "Expect: 100-continue".
extern const std::string continue_head;
