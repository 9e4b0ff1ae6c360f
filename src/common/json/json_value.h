#pragma once

#include <nlohmann/json.hpp>

// A JSON document in memory. Member order matters in every document we read and write.
using Json = nlohmann::ordered_json;
