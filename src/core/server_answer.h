#pragma once

#include <optional>
#include <string>

#include "json_text.h"

// Reading the organisation server's JSON answers, shared by both stores.

// The parsed body, or nullopt with the parser's message in error.
std::optional<Json> parse_answer(const std::string& body, std::string& error);

// Whether a `success` value counts as true: anything but false, null, zero, "", [] and {}.
bool is_truthy(const Json& value);

// Whether the answer is an object whose `success` member counts as true.
bool reports_success(const Json& answer);
