// What the search box finds as a Japanese shop owner types, in both modes: the same stored names,
// the same keywords, the same rows shown.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "core/store/database.h"
#include "gui/window/inventory_app.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"

namespace {

// Stored in this order, so item n has id n in both stores.
const char* const names[] = {
    "食パン", "B5ノート", "アイスクリーム", "ガム", "abc", "ぼーるぺん", "バンド", "1_2", "102"};

// Each keyword and the ids of the rows it shows.
const struct {
    const char* keyword;
    std::vector<int> ids;
} cases[] = {
    {"ぱん", {1}},        // hiragana finds katakana
    {"ｂ５", {2}},        // full-width finds ASCII, without case
    {"ｱｲｽ", {3}},         // half-width katakana finds full-width
    {"ｶﾞﾑ", {4}},         // a half-width voiced sound mark joins its katakana
    {"ＡＢＣ", {5}},      // full-width capitals find small ASCII letters
    {"ボールペン", {6}},  // katakana finds hiragana
    {"パン", {1}},        // the sound marks still tell パ, バ and ハ apart
    {"バン", {7}},        //
    {"ハン", {}},         //
    {"ｶ", {}},            // カ is not ガ
    {"1_2", {8}},         // _ is a character, not a pattern
    {"_", {8}},           //
    {"%", {}},            // nor is %
    {"９", {9}},          // an id keyword reads as a typed id
    {"2", {2, 8, 9}},     // id 2 and the names holding 2
};

QStringList expected_rows(const std::vector<int>& ids) {
    QStringList rows;
    for (const int id : ids)
        rows << QString("%1|%2|3|1.5").arg(id).arg(QString::fromUtf8(names[id - 1]));
    return rows;
}

void store_names(Database& store, const OrganizationId& organization_id) {
    for (const char* name : names) ASSERT_TRUE(store.add_item(name, 3, 1.5, organization_id));
}

void type_every_keyword(InventoryApp& app) {
    auto* search = app.findChild<QLineEdit*>("search_input");
    for (const auto& c : cases) {
        search->setText(QString::fromUtf8(c.keyword));
        EXPECT_EQ(table_rows(app), expected_rows(c.ids)) << c.keyword;
    }
    search->clear();
    EXPECT_EQ(table_rows(app).size(), static_cast<int>(std::size(names)));
}

TEST(FoldedSearch, LocalStore) {
    WorkDir dir;
    {
        Database store;
        store_names(store, std::nullopt);
    }
    auto app = start_app();
    type_every_keyword(*app);
}

TEST(FoldedSearch, OrganisationServer) {
    WorkDir dir;
    ServerProcess server;
    Database other_client("other.db", server.base_url(), OrgClient(server.ca_file()));
    store_names(other_client, std::string("shop"));
    auto app = start_app({"tester", "secret", std::string("shop"), true},
                         {server.base_url(), server.ca_file()});
    ASSERT_TRUE(app->is_organization_mode());
    type_every_keyword(*app);
}

}  // namespace
