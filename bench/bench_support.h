#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/sqlite_handles.h"
#include "median.h"

// Milliseconds on a monotonic clock.
double now_ms();

// Resident set size of this process, in bytes, after returning freed heap to the system.
std::int64_t resident_bytes();

// One figure line: name, our value, the baseline's, their ratio and the target. When
// BENCH_FIGURES names a file, the figure is also appended to it as one tab-separated record
// (name, ours, baseline, unit, target, kind, size) for the README's tables; kind and size place
// it in the size table.
void print_figure(const std::string& name, double ours, double baseline, const std::string& unit,
                  const std::string& target, const std::string& kind = {},
                  const std::string& size = {});

// One value without a baseline (an absolute time), printed and recorded like a figure.
void print_value(const std::string& name, double value, const std::string& unit,
                 const std::string& kind = {}, const std::string& size = {});

// Writes a fresh database file in the program's layout holding `count` items, names drawn from
// eight product kinds ("ボルト BLT-000001", ...). Throws on failure.
void write_items_file(const std::string& path, int count);

// Sum of the bytes of every column value of the file's items: 8 per integer and real, the UTF-8
// bytes of each text.
std::int64_t raw_item_bytes(const std::string& path);

// The bare minimum a reader of the file does: one prepared statement stepped to the end, every
// column of every row read by its declared type, the fastest way SQLite offers. The connection
// is opened as the program's store opens its own (same flags and busy time-out), before any
// timing. `text` binds the first parameter when not empty. Returns the number of rows (and
// keeps the reads from being optimised away).
class BareReader {
  public:
    explicit BareReader(const std::string& path);

    std::int64_t run(const std::string& sql, const std::string& text = {});
    // The bare update of one row, as the program's edit command makes it.
    void update(std::int64_t id, const std::string& name, std::int64_t quantity, double price);
    sqlite3* connection() const { return conn_.get(); }
    std::uint64_t checksum() const { return checksum_; }

  private:
    SqliteConnection conn_;
    std::uint64_t checksum_ = 0;
};
