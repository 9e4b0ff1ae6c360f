#include "bench_support.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

void check(int rc, sqlite3* conn, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(conn));
}

SqliteStatement prepare(sqlite3* conn, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(conn, sql.c_str(), -1, &raw, nullptr);
    SqliteStatement statement(raw);
    check(rc, conn, "prepare");
    return statement;
}

}  // namespace

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

std::int64_t resident_bytes() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

void print_figure(const std::string& name, double ours, double baseline, const std::string& unit,
                  const std::string& target) {
    std::printf("%-34s %11.2f %-5s %11.2f %-5s %7.2f   %s\n", name.c_str(), ours, unit.c_str(),
                baseline, unit.c_str(), baseline > 0 ? ours / baseline : 0.0, target.c_str());
    std::fflush(stdout);
}

void write_items_file(const std::string& path, int count) {
    static const char* const kinds[][2] = {
        {"ボルト", "BLT"},     {"ナット", "NUT"},     {"ワッシャー", "WSH"}, {"ねじ", "SCR"},
        {"スプリング", "SPR"}, {"ベアリング", "BRG"}, {"ギア", "GER"},       {"シャフト", "SFT"}};
    std::remove(path.c_str());
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(path.c_str(), &raw);
    SqliteConnection conn(raw);
    if (opened != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    check(sqlite3_exec(conn.get(),
                       "CREATE TABLE IF NOT EXISTS inventory (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, name TEXT NOT NULL, quantity INTEGER NOT NULL, price "
                       "REAL NOT NULL, organization_id TEXT NOT NULL); BEGIN",
                       nullptr, nullptr, nullptr),
          conn.get(), "create");
    {
        SqliteStatement insert =
            prepare(conn.get(),
                    "INSERT INTO inventory (name, quantity, price, organization_id) "
                    "VALUES (?, ?, ?, '')");
        char name[64];
        for (int i = 1; i <= count; ++i) {
            const auto& kind = kinds[i % 8];
            std::snprintf(name, sizeof name, "%s %s-%06d", kind[0], kind[1], i);
            sqlite3_bind_text(insert.get(), 1, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert.get(), 2, (i * 7) % 1000);
            sqlite3_bind_double(insert.get(), 3, 1 + (i % 10000) / 100.0);
            check(sqlite3_step(insert.get()), conn.get(), "insert");
            sqlite3_reset(insert.get());
        }
    }
    check(sqlite3_exec(conn.get(), "COMMIT", nullptr, nullptr, nullptr), conn.get(), "commit");
}

std::int64_t raw_item_bytes(const std::string& path) {
    BareReader reader(path);
    SqliteStatement sum = prepare(reader.connection(),
                                  "SELECT sum(8 + length(CAST(name AS BLOB)) + 8 + 8 + "
                                  "length(CAST(organization_id AS BLOB))) FROM inventory");
    check(sqlite3_step(sum.get()), reader.connection(), "sum");
    return sqlite3_column_int64(sum.get(), 0);
}

BareReader::BareReader(const std::string& path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    conn_.reset(raw);
    if (opened != SQLITE_OK) throw std::runtime_error("cannot open " + path);
}

std::int64_t BareReader::run(const std::string& sql, const std::string& text) {
    sqlite3* conn = conn_.get();
    SqliteStatement select = prepare(conn, sql);
    if (!text.empty())
        sqlite3_bind_text(select.get(), 1, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    std::int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        checksum_ += static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 0));
        const unsigned char* name = sqlite3_column_text(select.get(), 1);
        checksum_ += static_cast<std::uint64_t>(sqlite3_column_bytes(select.get(), 1)) + name[0];
        checksum_ += static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 2));
        checksum_ += static_cast<std::uint64_t>(sqlite3_column_double(select.get(), 3));
        const unsigned char* org = sqlite3_column_text(select.get(), 4);
        checksum_ += static_cast<std::uint64_t>(sqlite3_column_bytes(select.get(), 4)) + org[0];
        ++rows;
    }
    check(rc, conn, "step");
    return rows;
}
