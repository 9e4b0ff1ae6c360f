// The item table on the real window, offscreen, at 10k, 100k and 1M items: load_items, one
// search keystroke (at 100k and 1M also one whose keyword needs folding) and the reload after an
// edit against the bare SQLite reads of the same file, and the memory the program holds for the
// items against their raw bytes. With a server, also 10k and 100k server items through the table
// against fetching the same answer bytes alone.
//
// Usage: bench_table SCRATCH_DIR [SERVER_URL CA_FILE]   runs in the empty scratch directory
//        bench_table --answers DIR                       writes the server answers to serve
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bench_support.h"
#include "common/json/json_text.h"
#include "core/accounts/user_manager.h"
#include "core/org/org_client.h"
#include "core/platform/freed_memory.h"
#include "core/store/database.h"
#include "edit_answer.h"
#include "gui/table/item_table_model.h"
#include "gui/window/inventory_app.h"
#include "login_answer.h"

namespace {

constexpr int runs = 7;
const int sizes[] = {10000, 100000, 1000000};
const int server_sizes[] = {10000, 100000};
const char* const organization = "bench-org";
const char* const username = "bench";
const char* const password = "bench-password";

std::string size_label(int count) {
    return count >= 1000000 ? std::to_string(count / 1000000) + "M"
                            : std::to_string(count / 1000) + "k";
}

std::string items_file(int count) { return "items_" + size_label(count) + ".db"; }

// The targets are set for 100k items; the other sizes show the growth.
std::string target_at(int count, const char* target) { return count == 100000 ? target : ""; }

// Lets the window finish what is pending, painting included.
void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Does the layout the view deferred after a refill (scroll ranges, header geometry), which its
// next paint would do first: the timed part ends with a table laid out for its new rows. The
// paint of the visible rows is the same whatever the row count; the scroll figure shows it.
void lay_out(QTableView* table) { table->doItemsLayout(); }

// Makes inventory.db a copy of the named file; the next fresh store opens it. The copy is
// renamed into place, so the store still open on the old file never sees it change.
void use_file(const std::string& path) {
    std::filesystem::copy_file(path, "inventory.db.next",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename("inventory.db.next", "inventory.db");
}

struct Window {
    InventoryApp& app;
    QTableView* table;
    QLineEdit* search;
    ItemTableModel* model;
};

void check_rows(const Window& window, std::int64_t expected, const std::string& what) {
    if (window.model->rowCount() != expected)
        std::fprintf(stderr, "%s: the table holds %d rows, expected %lld\n", what.c_str(),
                     window.model->rowCount(), static_cast<long long>(expected));
}

// RSS growth from loading: before, an empty table and a store open on an empty file; after, the
// table holding the items and the store open on their file (its page cache included).
void bench_memory(const Window& window, int count) {
    use_file("empty.db");
    window.app.search_items();
    settle();
    const std::int64_t before = resident_bytes();
    use_file(items_file(count));
    window.app.search_items();
    window.app.load_items();
    settle();
    const std::int64_t after = resident_bytes();
    check_rows(window, count, "memory");
    const double mib = 1024.0 * 1024.0;
    print_figure("memory " + size_label(count) + " (RSS growth/raw)", (after - before) / mib,
                 raw_item_bytes(items_file(count)) / mib, "MiB", target_at(count, "<= 2.0"),
                 "memory", size_label(count));
}

// load_items against the bare read; and, to tell where what is left over it lies, the store's
// read into an item list alone (the rest is the table's refill and layout).
void bench_load(const Window& window, int count) {
    std::vector<double> ours, bare, store_alone;
    BareReader reader("inventory.db");
    Database store("inventory.db");
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        window.app.load_items();
        lay_out(window.table);
        ours.push_back(now_ms() - start);
        settle();

        start = now_ms();
        reader.run("SELECT * FROM inventory");
        bare.push_back(now_ms() - start);

        start = now_ms();
        const std::size_t rows = store.get_items().size();
        store_alone.push_back(now_ms() - start);
        if (rows != static_cast<std::size_t>(count))
            std::fprintf(stderr, "the store read %zu rows, expected %d\n", rows, count);
    }
    check_rows(window, count, "load_items");
    print_figure("load_items " + size_label(count), median(ours), median(bare), "ms",
                 target_at(count, "<= 1.3"), "load", size_label(count));
    print_figure("load_items " + size_label(count) + ", store alone", median(store_alone),
                 median(bare), "ms", "");
}

// One keystroke in the search box, timed from the box's change to the table laid out, against
// the bare query that finds the same rows in the same file.
struct Keystroke {
    QString before;
    QString after;
    std::string bare_pattern;  // LIKE's, for the same rows
};

std::pair<double, double> time_keystroke(const Window& window, const Keystroke& keystroke,
                                         std::int64_t& rows) {
    std::vector<double> ours, bare;
    BareReader reader("inventory.db");
    for (int i = 0; i < runs; ++i) {
        window.search->setText(keystroke.before);
        settle();
        double start = now_ms();
        window.search->setText(keystroke.after);
        lay_out(window.table);
        ours.push_back(now_ms() - start);
        settle();

        start = now_ms();
        // The same matches, the fastest way SQLite offers: LIKE folds ASCII letters only, and
        // the pattern holds no % or _ that would need escaping.
        rows = reader.run("SELECT * FROM inventory WHERE name LIKE ? ESCAPE '\\'",
                          keystroke.bare_pattern);
        bare.push_back(now_ms() - start);
    }
    check_rows(window, rows, "search " + keystroke.after.toStdString());
    window.search->clear();
    settle();
    return {median(ours), median(bare)};
}

void bench_search(const Window& window, int count) {
    std::int64_t rows = 0;
    const auto [ours, bare] =
        time_keystroke(window, {QStringLiteral("bl"), QStringLiteral("blt"), "%blt%"}, rows);
    print_figure("search keystroke " + size_label(count) + " (" + std::to_string(rows) + " hits)",
                 ours, bare, "ms", target_at(count, "<= 1.3"), "search", size_label(count));
}

// The keyword as typed before the input method converts it: hiragana that the names hold in
// katakana, which only the folding finds; against today's bare query for the word as stored.
void bench_folded_search(const Window& window, int count) {
    std::int64_t rows = 0;
    const auto [ours, bare] = time_keystroke(
        window, {QStringLiteral("ぼる"), QStringLiteral("ぼると"), "%ボルト%"}, rows);
    print_figure(
        "search keystroke " + size_label(count) + ", folded (" + std::to_string(rows) + " hits)",
        ours, bare, "ms", "<= 1.5");
}

// The edit command from the dialog's OK to the table laid out again: the fresh store, the update
// and the reload; against the bare update and read of every row.
void bench_edit(const Window& window, int count) {
    EditAnswer answer;
    std::vector<double> ours, bare;
    BareReader reader("inventory.db");
    for (int i = 0; i < runs; ++i) {
        const int row = count / 2;
        window.table->setCurrentIndex(window.model->index(row, 0));
        answer.arm(QString::number(i));
        window.app.show_edit_item_dialog();
        lay_out(window.table);
        ours.push_back(now_ms() - answer.accepted_at_ms());
        settle();

        const double start = now_ms();
        reader.update(row + 1, window.model->cell(row, 1).value_or(QString()).toStdString(), i,
                      1.5);
        reader.run("SELECT * FROM inventory");
        bare.push_back(now_ms() - start);
    }
    check_rows(window, count, "edit");
    print_figure("reload after an edit " + size_label(count), median(ours), median(bare), "ms", "",
                 "edit", size_label(count));
}

// Scrolling to the last row and painting it, as the end key would; no baseline.
void bench_scroll(const Window& window, int count) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        window.table->scrollToTop();
        window.table->viewport()->repaint();
        const double start = now_ms();
        window.table->scrollToBottom();
        window.table->viewport()->repaint();
        times.push_back(now_ms() - start);
    }
    print_value("scroll to the end " + size_label(count), median(times), "ms", "scroll",
                size_label(count));
}

// Server items through the table in organisation mode, against the same client fetching the
// same answer alone.
void bench_server_items(const std::string& server_url, const std::string& ca_file, int count) {
    ServerSettings server;
    server.base_url = server_url + "items-" + size_label(count) + "/";
    server.ca_file = ca_file;
    LoginAnswer login(QString::fromUtf8(username), QString::fromUtf8(password),
                      QString::fromUtf8(organization));
    InventoryApp app(server);
    if (!app.is_ready()) {
        std::fprintf(stderr, "the program did not start in organisation mode\n");
        return;
    }
    app.show();
    settle();
    auto* table = app.findChild<QTableView*>(QStringLiteral("table"));
    const OrgClient client(ca_file);
    const std::string url = server.base_url + "get_items?organization_id=" + organization;
    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        app.load_items();
        lay_out(table);
        ours.push_back(now_ms() - start);
        settle();

        start = now_ms();
        const HttpResult fetched = client.get(url);
        bare.push_back(now_ms() - start);
        if (!fetched.answer || fetched.answer->status != 200)
            std::fprintf(stderr, "fetching %s failed\n", url.c_str());
    }
    if (table->model()->rowCount() != count)
        std::fprintf(stderr, "server items: the table holds %d rows, expected %d\n",
                     table->model()->rowCount(), count);
    print_figure("server items " + size_label(count) + " to the table", median(ours), median(bare),
                 "ms", target_at(count, "<= 1.3"), "server", size_label(count));
    app.close();
}

// The organisation server's answers for the server item figures, in its own layout, and the user
// document the login reads: DIR/items-10k/get_items, DIR/items-10k/users.json, ...
int write_answers(const std::string& dir) {
    static const char* const kinds[][2] = {
        {"ボルト", "BLT"},     {"ナット", "NUT"},     {"ワッシャー", "WSH"}, {"ねじ", "SCR"},
        {"スプリング", "SPR"}, {"ベアリング", "BRG"}, {"ギア", "GER"},       {"シャフト", "SFT"}};
    for (const int count : server_sizes) {
        const std::string folder = dir + "/items-" + size_label(count);
        std::filesystem::create_directories(folder);
        Json items = Json::array();
        char name[64];
        for (int i = 1; i <= count; ++i) {
            const auto& kind = kinds[i % 8];
            std::snprintf(name, sizeof name, "%s %s-%06d", kind[0], kind[1], i);
            Json item = Json::object();
            item["id"] = i;
            item["name"] = name;
            item["quantity"] = (i * 7) % 1000;
            item["price"] = 1 + (i % 10000) / 100.0;
            item["organization_id"] = organization;
            items.push_back(std::move(item));
        }
        Json answer = Json::object();
        answer["items"] = std::move(items);
        std::ofstream(folder + "/get_items") << json_text(answer, JsonLayout::Compact);

        Json user = Json::object();
        user["username"] = username;
        user["password"] = UserManager::hash_password(password);
        user["organization_id"] = organization;
        Json users = Json::object();
        users[username] = std::move(user);
        std::ofstream(folder + "/users.json") << json_text(users, JsonLayout::Compact);
    }
    return 0;
}

}  // namespace

int main(int argc_in, char* argv[]) {
    keep_freed_memory_for_reuse();  // as the program's entry point does
    if (argc_in == 3 && std::strcmp(argv[1], "--answers") == 0) return write_answers(argv[2]);
    if (argc_in != 2 && argc_in != 4) {
        std::fprintf(stderr, "usage: bench_table SCRATCH_DIR [SERVER_URL CA_FILE]\n");
        return 2;
    }
    const std::string server_url = argc_in == 4 ? argv[2] : "";
    const std::string ca_file = argc_in == 4 ? std::filesystem::absolute(argv[3]).string() : "";
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 2;
    }
    write_items_file("empty.db", 0);
    for (const int count : sizes) write_items_file(items_file(count), count);
    UserManager().register_user(username, password);

    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication qt(argc, args);
    {
        LoginAnswer answer(QString::fromUtf8(username), QString::fromUtf8(password));
        InventoryApp app;
        if (!app.is_ready()) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        app.show();
        auto* table = app.findChild<QTableView*>(QStringLiteral("table"));
        auto* search = app.findChild<QLineEdit*>(QStringLiteral("search_input"));
        auto* model = table ? qobject_cast<ItemTableModel*>(table->model()) : nullptr;
        if (!table || !search || !model) {
            std::fprintf(stderr, "table or search box not found\n");
            return 1;
        }
        settle();
        const Window window{app, table, search, model};
        for (const int count : sizes) {
            bench_memory(window, count);
            bench_load(window, count);
            bench_search(window, count);
            if (count >= 100000) bench_folded_search(window, count);
            bench_edit(window, count);
            bench_scroll(window, count);
        }
        app.close();
    }
    if (!server_url.empty())
        for (const int count : server_sizes) bench_server_items(server_url, ca_file, count);
    return 0;
}
