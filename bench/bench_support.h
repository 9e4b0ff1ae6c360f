#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sqlite_handles.h"

// Milliseconds on a monotonic clock.
double now_ms();

// The median of the samples (the mean of the middle two for an even count).
double median(std::vector<double> samples);

// Resident set size of this process, in bytes, after returning freed heap to the system.
std::int64_t resident_bytes();

// One figure line: name, our value, the baseline's, their ratio and the target.
void print_figure(const std::string& name, double ours, double baseline, const std::string& unit,
                  const std::string& target);

// Writes a fresh database file in the program's layout holding `count` items, names drawn from
// eight product kinds ("ボルト BLT-000001", ...). Throws on failure.
void write_items_file(const std::string& path, int count);

// Sum of the bytes of every column value of the file's items: 8 per integer and real, the UTF-8
// bytes of each text.
std::int64_t raw_item_bytes(const std::string& path);

// The bare minimum a reader of the file does: one prepared statement stepped to the end, every
// column of every row read. `text` binds the first parameter when not empty. Returns the number
// of rows (and keeps the reads from being optimised away).
class BareReader {
  public:
    explicit BareReader(const std::string& path);

    std::int64_t run(const std::string& sql, const std::string& text = {});
    sqlite3* connection() const { return conn_.get(); }
    std::uint64_t checksum() const { return checksum_; }

  private:
    SqliteConnection conn_;
    std::uint64_t checksum_ = 0;
};
