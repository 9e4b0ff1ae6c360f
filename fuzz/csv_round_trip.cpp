// The CSV export's writer: records made from the input are written, read back with a strict
// reader of the format, and must come back field for field (an absent field as an empty one).
// In the input, 0x1F ends a field, 0x1E a record, and a field of just 0x1D is absent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/csv_text.h"
#include "fuzz_check.h"

namespace {

std::vector<CsvRecord> records_of(const std::string& input) {
    std::vector<CsvRecord> records(1);
    std::string field;
    const auto end_field = [&] {
        records.back().push_back(field == "\x1d" ? CsvField() : CsvField(field));
        field.clear();
    };
    for (const char c : input) {
        if (c == '\x1f') {
            end_field();
        } else if (c == '\x1e') {
            end_field();
            records.emplace_back();
        } else {
            field += c;
        }
    }
    end_field();
    return records;
}

// Quoted fields may hold anything, a quote doubled; every record ends with CR LF.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                for (++i;; ++i) {
                    FUZZ_CHECK(i < text.size());
                    if (text[i] != '"') {
                        field += text[i];
                    } else if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                    FUZZ_CHECK(text[i] != '"' && text[i] != '\n');
                    field += text[i++];
                }
            }
            record.push_back(field);
            FUZZ_CHECK(i < text.size());
            if (text[i] == ',') {
                ++i;
                continue;
            }
            FUZZ_CHECK(text.compare(i, 2, "\r\n") == 0);
            i += 2;
            break;
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<CsvRecord> records =
        records_of(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<CsvRecord> rows(records.begin() + 1, records.end());
    const std::string text = csv_text(records.front(), rows);
    const std::vector<std::vector<std::string>> read = read_csv(text);
    FUZZ_CHECK(read.size() == records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        FUZZ_CHECK(read[r].size() == records[r].size());
        for (std::size_t f = 0; f < records[r].size(); ++f)
            FUZZ_CHECK(read[r][f] == records[r][f].value_or(""));
    }
    return 0;
}
