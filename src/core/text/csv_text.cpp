#include "core/text/csv_text.h"

namespace {

bool needs_quotes(const std::string& text) {
    return text.find_first_of(",\"\r\n") != std::string::npos;
}

void append_field(std::string& out, const std::string& text) {
    if (!needs_quotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string csv_record(const CsvRecord& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        if (fields[i]) append_field(out, *fields[i]);
    }
    out += "\r\n";
    return out;
}

std::string csv_text(const CsvRecord& header, const std::vector<CsvRecord>& rows) {
    std::string out = csv_record(header);
    for (const CsvRecord& row : rows) out += csv_record(row);
    return out;
}
