#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/json_text.h"

// Reading the organisation server's JSON answers, shared by both stores.

// The body read under answer_json_rules() (json_reader.h), or nullopt with what is wrong in
// error.
std::optional<Json> parse_answer(std::string_view body, std::string& error);

// Whether a `success` value counts as true: anything but false, null, zero, "", [] and {}.
bool is_truthy(const Json& value);

// Whether the answer is an object whose `success` member counts as true.
bool reports_success(const Json& answer);
