// The item table at 10k and 100k items, offscreen: load_items and one search keystroke against
// the bare SQLite reads of the same file, and the memory the program holds for 100k items.
// Runs in an empty scratch directory given as the only argument.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/user_manager.h"
#include "gui/inventory_app.h"
#include "login_answer.h"

namespace {

constexpr int runs = 7;

// Lets the view finish what the refill scheduled (the delayed item layout, the header's
// geometry), so the time covers a table laid out for its new rows.
void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Makes inventory.db a copy of the named file; the next fresh store opens it. The copy is
// renamed into place, so the store still open on the old file never sees it change.
void use_file(const std::string& path) {
    std::filesystem::copy_file(path, "inventory.db.next",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename("inventory.db.next", "inventory.db");
}

void bench_load(InventoryApp& app, QTableView* table, const std::string& file, int count) {
    use_file(file);
    // An empty search box's text change renews the store on the new file.
    app.search_items();
    settle();
    if (table->model()->rowCount() != count)
        std::fprintf(stderr, "table holds %d rows, expected %d\n", table->model()->rowCount(),
                     count);

    std::vector<double> ours, bare;
    BareReader reader("inventory.db");
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        app.load_items();
        settle();
        ours.push_back(now_ms() - start);

        start = now_ms();
        reader.run("SELECT * FROM inventory");
        bare.push_back(now_ms() - start);
    }
    print_figure("load_items " + std::to_string(count / 1000) + "k", median(ours), median(bare),
                 "ms", "<= 2.0");
}

void bench_search(QTableView* table, QLineEdit* search, const QString& before,
                  const QString& after) {
    std::vector<double> ours, bare;
    BareReader reader("inventory.db");
    const std::string pattern = "%" + after.toStdString() + "%";
    std::int64_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        search->setText(before);
        settle();
        double start = now_ms();
        search->setText(after);
        settle();
        ours.push_back(now_ms() - start);

        start = now_ms();
        // The same matches, the fastest way SQLite offers: LIKE folds ASCII letters only, and
        // the keyword holds no % or _ that would need escaping.
        rows = reader.run("SELECT * FROM inventory WHERE name LIKE ? ESCAPE '\\'", pattern);
        bare.push_back(now_ms() - start);
    }
    if (table->model()->rowCount() != rows)
        std::fprintf(stderr, "search shows %d rows, the bare query %lld\n",
                     table->model()->rowCount(), static_cast<long long>(rows));
    print_figure("search keystroke 100k (" + std::to_string(rows) + " hits)", median(ours),
                 median(bare), "ms", "<= 2.0");
}

}  // namespace

int main(int, char* argv[]) {
    if (!argv[1] || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: bench_table SCRATCH_DIR\n");
        return 2;
    }
    write_items_file("items_10k.db", 10000);
    write_items_file("items_100k.db", 100000);
    UserManager().register_user("bench", "bench-password");

    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication qt(argc, args);
    LoginAnswer answer(QStringLiteral("bench"), QStringLiteral("bench-password"));
    InventoryApp app;
    if (!app.is_ready()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    app.show();
    auto* table = app.findChild<QTableView*>(QStringLiteral("table"));
    auto* search = app.findChild<QLineEdit*>(QStringLiteral("search_input"));
    if (!table || !search) {
        std::fprintf(stderr, "table or search box not found\n");
        return 1;
    }
    settle();
    const std::int64_t empty_rss = resident_bytes();

    bench_load(app, table, "items_10k.db", 10000);
    bench_load(app, table, "items_100k.db", 100000);
    const std::int64_t full_rss = resident_bytes();

    bench_search(table, search, QStringLiteral("bl"), QStringLiteral("blt"));

    const double mib = 1024.0 * 1024.0;
    print_figure("memory 100k items (RSS delta/raw)", (full_rss - empty_rss) / mib,
                 raw_item_bytes("items_100k.db") / mib, "MiB", "aim < 2.0");
    app.close();
    return 0;
}
