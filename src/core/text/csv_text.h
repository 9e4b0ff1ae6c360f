#pragma once

#include <optional>
#include <string>
#include <vector>

// One CSV field: its UTF-8 text, or nullopt for a cell that holds nothing (an empty field).
using CsvField = std::optional<std::string>;
using CsvRecord = std::vector<CsvField>;

// The bytes of one record: fields joined by ",", a field enclosed in double quotes only when it
// holds a comma, a double quote, CR or LF (an inner quote doubled), then CR LF.
std::string csv_record(const CsvRecord& fields);

// The header record followed by one record per row, in order; UTF-8 as given, no byte-order mark.
std::string csv_text(const CsvRecord& header, const std::vector<CsvRecord>& rows);
