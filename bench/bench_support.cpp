#include "bench_support.h"

#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/local/store_connection.h"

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

std::int64_t resident_bytes() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

void print_figure(const std::string& name, double ours, double baseline, const std::string& unit,
                  const std::string& target, const std::string& kind, const std::string& size) {
    std::printf("%-34s %11.2f %-5s %11.2f %-5s %7.2f   %s\n", name.c_str(), ours, unit.c_str(),
                baseline, unit.c_str(), baseline > 0 ? ours / baseline : 0.0, target.c_str());
    std::fflush(stdout);
    if (const char* path = std::getenv("BENCH_FIGURES")) {
        std::ofstream figures(path, std::ios::app);
        figures << name << '\t' << ours << '\t' << baseline << '\t' << unit << '\t' << target
                << '\t' << kind << '\t' << size << '\n';
    }
}

void print_value(const std::string& name, double value, const std::string& unit,
                 const std::string& kind, const std::string& size) {
    std::printf("%-34s %11.2f %-5s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
    if (const char* path = std::getenv("BENCH_FIGURES")) {
        std::ofstream figures(path, std::ios::app);
        figures << name << '\t' << value << "\t\t" << unit << "\t\t" << kind << '\t' << size
                << '\n';
    }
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
    Result<SqliteConnection> conn = open_store_connection(path);
    if (!conn) throw std::runtime_error("cannot open " + path + ": " + conn.error());
    conn_ = std::move(*conn);
}

std::int64_t BareReader::run(const std::string& sql, const std::string& text) {
    sqlite3* conn = conn_.get();
    SqliteStatement select = prepare(conn, sql);
    sqlite3_stmt* statement = select.get();
    if (!text.empty())
        sqlite3_bind_text(statement, 1, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    std::int64_t rows = 0;
    int rc;
    // Each column through its value object: one call to reach it, then plain reads (the
    // connection has no mutex, so such a value may be read directly).
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        checksum_ +=
            static_cast<std::uint64_t>(sqlite3_value_int64(sqlite3_column_value(statement, 0)));
        sqlite3_value* name = sqlite3_column_value(statement, 1);
        const auto* name_bytes = static_cast<const unsigned char*>(sqlite3_value_blob(name));
        checksum_ += static_cast<std::uint64_t>(sqlite3_value_bytes(name)) + name_bytes[0];
        checksum_ +=
            static_cast<std::uint64_t>(sqlite3_value_int64(sqlite3_column_value(statement, 2)));
        checksum_ +=
            static_cast<std::uint64_t>(sqlite3_value_double(sqlite3_column_value(statement, 3)));
        sqlite3_value* org = sqlite3_column_value(statement, 4);
        const auto* org_bytes = static_cast<const unsigned char*>(sqlite3_value_blob(org));
        checksum_ +=
            static_cast<std::uint64_t>(sqlite3_value_bytes(org)) + (org_bytes ? org_bytes[0] : 0);
        ++rows;
    }
    check(rc, conn, "step");
    return rows;
}

void BareReader::update(std::int64_t id, const std::string& name, std::int64_t quantity,
                        double price) {
    SqliteStatement statement =
        prepare(conn_.get(), "UPDATE inventory SET name = ?, quantity = ?, price = ? WHERE id = ?");
    sqlite3_bind_text(statement.get(), 1, name.c_str(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.get(), 2, quantity);
    sqlite3_bind_double(statement.get(), 3, price);
    sqlite3_bind_int64(statement.get(), 4, id);
    check(sqlite3_step(statement.get()), conn_.get(), "update");
}
