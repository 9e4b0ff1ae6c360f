#include "core/store/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/core/console_capture.h"
#include "support/core/sql_script.h"
#include "support/core/work_dir.h"

namespace {

Item row(std::int64_t id, const std::string& name, std::int64_t quantity, double price,
         const std::string& organization_id = "") {
    return {id, name, quantity, price, organization_id};
}

std::vector<std::int64_t> ids(const ItemList& items) {
    std::vector<std::int64_t> result;
    for (const Item& item : items) result.push_back(std::get<std::int64_t>(item.at(0)));
    return result;
}

}  // namespace

TEST(Database, NewFileGetsTheTableAndAnEmptyList) {
    WorkDir dir;
    Database db;
    ASSERT_TRUE(db.is_open());
    EXPECT_TRUE(file_exists("inventory.db"));
    EXPECT_TRUE(db.get_items().empty());

    // The declared columns, as another tool reading the file sees them.
    sqlite3* raw = nullptr;
    sqlite3_open("inventory.db", &raw);
    SqliteConnection conn(raw);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA table_info(inventory)", -1, &statement, nullptr);
    SqliteStatement info(statement);
    std::vector<std::string> columns;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        columns.push_back(
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))) + " " +
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)) +
            (sqlite3_column_int(statement, 3) ? " NOT NULL" : "") +
            (sqlite3_column_int(statement, 5) ? " KEY" : ""));
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"id INTEGER KEY", "name TEXT NOT NULL",
                                                 "quantity INTEGER NOT NULL", "price REAL NOT NULL",
                                                 "organization_id TEXT NOT NULL"}));
}

TEST(Database, AddUpdateDeleteWorkOnTheLocalTable) {
    WorkDir dir;
    Database db;
    ConsoleCapture console;
    // Values are bound, never spliced into the statement.
    const std::string tricky = "O'Brien\"; DROP TABLE inventory; --";
    EXPECT_TRUE(db.add_item("りんご", 3, 1.5));
    EXPECT_TRUE(db.add_item(tricky, -7, 5.0, std::string()));
    EXPECT_TRUE(db.add_item("big", INT64_MAX, 1e300));
    EXPECT_EQ(db.get_items(), (std::vector<Item>{row(1, "りんご", 3, 1.5), row(2, tricky, -7, 5.0),
                                                 row(3, "big", INT64_MAX, 1e300)}));

    EXPECT_TRUE(db.update_item(1, "みかん", 10, 0.25, std::string()));
    EXPECT_TRUE(db.delete_item(3));
    EXPECT_EQ(db.get_items(std::string()),
              (std::vector<Item>{row(1, "みかん", 10, 0.25), row(2, tricky, -7, 5.0)}));

    // A missing id is no error and changes nothing.
    EXPECT_TRUE(db.update_item(99, "ghost", 1, 1.0));
    EXPECT_TRUE(db.delete_item(99));
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(console.text(), "");
}

TEST(Database, IdsAreNeverReusedAfterDeletingTheHighest) {
    WorkDir dir;
    Database db;
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(db.add_item(name, 1, 1.0));
    ASSERT_TRUE(db.delete_item(3));
    ASSERT_TRUE(db.add_item("d", 1, 1.0));
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2, 4}));
}

TEST(Database, EachWriteIsCommittedAndAnExistingFileKeepsItsRows) {
    WorkDir dir;
    {
        Database first;
        ASSERT_TRUE(first.add_item("pen", 2, 0.5));
        Database second;  // sees the write at once, while the first is still open
        EXPECT_EQ(second.get_items(), (std::vector<Item>{row(1, "pen", 2, 0.5)}));
    }
    Database reopened;
    EXPECT_EQ(reopened.get_items(), (std::vector<Item>{row(1, "pen", 2, 0.5)}));
}

TEST(Database, RowsFromElsewhereAreReadByTheirStoredKind) {
    WorkDir dir;
    { Database create; }
    sql("inventory.db",
        "INSERT INTO inventory VALUES (5, 'foreign', 2, 3, 'acme');"
        "INSERT INTO inventory VALUES (6, 'half', 2.5, 1.25, '');");
    Database db;
    EXPECT_EQ(
        db.get_items(),
        (std::vector<Item>{row(5, "foreign", 2, 3.0, "acme"),
                           {std::int64_t{6}, std::string("half"), 2.5, 1.25, std::string()}}));
    // New rows continue after the highest id in the file.
    ASSERT_TRUE(db.add_item("next", 1, 1.0));
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST(Database, SearchMatchesFoldedNameOrTheId) {
    WorkDir dir;
    Database db;
    for (const char* name :
         {"Apple Pie", "apple juice", "100% Juice", "a_b", "Banana 2", "ＡＰＰＬＥ", "Äpfel"}) {
        ASSERT_TRUE(db.add_item(name, 1, 1.0));
    }
    const struct {
        const char* keyword;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"", {1, 2, 3, 4, 5, 6, 7}},
        {"apple", {1, 2, 6}},
        {"APPLE", {1, 2, 6}},
        {"juice", {2, 3}},
        {"%", {3}},
        {"_", {4}},
        {"a%", {}},
        {"2", {2, 5}},  // id 2, and the name "Banana 2"
        {"+3", {3}},    // an integer keyword, not in any name
        {" 3", {3}},    // read as a typed id is
        {"３", {3}},
        {"007", {7}},
        {"-1", {}},
        {"ａｐｐｌｅ", {1, 2, 6}},  // full-width letters fold to ASCII
        {"äpfel", {}},              // other letters keep their case
        {"Äpfel", {7}},
        {"'", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(db.search_items(c.keyword)), c.ids) << c.keyword;
    EXPECT_EQ(ids(db.search_items("apple", std::string())), (std::vector<std::int64_t>{1, 2, 6}));
}

TEST(Database, FileThatIsNotADatabaseIsLeftUntouched) {
    WorkDir dir;
    const std::string text = "name,quantity\nりんご,3\n" + std::string(5000, 'x');
    write_bytes("inventory.db", text);
    ConsoleCapture console;
    Database db;
    EXPECT_FALSE(db.is_open());
    EXPECT_EQ(db.last_error(), "file is not a database");
    EXPECT_FALSE(db.add_item("a", 1, 1.0));
    EXPECT_FALSE(db.update_item(1, "a", 1, 1.0));
    EXPECT_FALSE(db.delete_item(1));
    EXPECT_TRUE(db.get_items().empty());
    EXPECT_TRUE(db.search_items("a").empty());
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "商品データの読み込みに失敗しました: file is not a database",
                                   "商品データの読み込みに失敗しました: file is not a database"}));
    db.close();
    EXPECT_EQ(read_bytes("inventory.db"), text);
    EXPECT_FALSE(file_exists("inventory.db-journal"));
}

TEST(Database, UnopenableOrClosedStoreFailsCleanly) {
    WorkDir dir;
    Database missing_dir("no/such/dir/inventory.db");
    EXPECT_FALSE(missing_dir.is_open());
    EXPECT_EQ(missing_dir.last_error(), "unable to open database file");

    Database db;
    ASSERT_TRUE(db.add_item("a", 1, 1.0));
    db.close();
    ConsoleCapture console;
    EXPECT_TRUE(db.get_items().empty());
    EXPECT_FALSE(db.add_item("b", 1, 1.0));
    EXPECT_FALSE(db.create_table());
    EXPECT_EQ(db.last_error(), "データベースが開かれていません");
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "商品データの読み込みに失敗しました: データベースが開かれていません"}));
}

TEST(Database, FailedReadIsReportedAndGivesNoRows) {
    WorkDir dir;
    Database db;
    ASSERT_TRUE(db.add_item("a", 1, 1.0));
    sql("inventory.db", "DROP TABLE inventory");
    ConsoleCapture console;
    EXPECT_TRUE(db.get_items().empty());
    EXPECT_TRUE(db.search_items("a").empty());
    EXPECT_EQ(
        console.lines(),
        (std::vector<std::string>{"商品データの読み込みに失敗しました: no such table: inventory",
                                  "商品データの読み込みに失敗しました: no such table: inventory"}));
    EXPECT_FALSE(db.add_item("b", 1, 1.0));
    EXPECT_EQ(db.last_error(), "no such table: inventory");
}

TEST(Database, OrganisationIdGoesToTheServerNotTheLocalTable) {
    WorkDir dir;
    // Nothing listens on port 1: every server call fails fast.
    Database db("inventory.db", "https://127.0.0.1:1/inventory/");
    ASSERT_TRUE(db.add_item("local", 1, 1.0));
    ConsoleCapture console;
    EXPECT_FALSE(db.add_item("remote", 1, 1.0, std::string("acme")));
    EXPECT_FALSE(db.update_item(1, "remote", 1, 1.0, std::string("acme")));
    EXPECT_FALSE(db.delete_item(1, std::string("acme")));
    EXPECT_TRUE(db.get_items(std::string("acme")).empty());
    EXPECT_EQ(console.lines().size(), 4u);
    for (const std::string& line : console.lines()) {
        EXPECT_EQ(line.rfind("サーバー接続エラー: ", 0), 0u) << line;
    }
    EXPECT_EQ(db.get_items(), (std::vector<Item>{row(1, "local", 1, 1.0)}));
}

TEST(Database, SearchTakesEscapeCharactersNulsAndLongKeywordsLiterally) {
    WorkDir dir;
    Database db;
    const std::string with_nul("a\0b", 3);
    for (const std::string& name :
         {std::string("C:\\tmp"), std::string("50%_off"), with_nul, std::string(60000, 'x')}) {
        ASSERT_TRUE(db.add_item(name, 1, 1.0));
    }
    const struct {
        std::string keyword;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"\\", {1}},
        {":\\T", {1}},
        {"\\t", {1}},
        {"%_", {2}},
        {"\\%", {}},
        {with_nul, {3}},
        {std::string("\0", 1), {3}},
        {std::string(30000, 'x'), {4}},
        {std::string(60000, 'X'), {4}},  // beyond what a LIKE pattern may hold
        {std::string(60001, 'x'), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(db.search_items(c.keyword)), c.ids) << c.keyword.substr(0, 20);
    }
}
