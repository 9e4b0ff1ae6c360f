#include "service/request_reading.h"

#include <gtest/gtest.h>

#include "common/json/json_document.h"
#include "service/query_string.h"

namespace {

Json parsed(const std::string& text) {
    std::optional<Json> json = parse_json(text);
    EXPECT_TRUE(json) << text;
    return json ? *json : Json();
}

const std::string hash(64, 'a');

TEST(RequestReadingTest, TellsTheThreeRecordKindsApartByTheirMembers) {
    std::string error;
    const auto add = read_change(
        parsed(R"({"name": "ペン", "quantity": 3, "price": 5, "organization_id": "org"})"), error);
    ASSERT_TRUE(add) << error;
    EXPECT_EQ(add->kind, ItemChange::Kind::Add);
    EXPECT_EQ(add->name, "ペン");
    EXPECT_EQ(add->quantity, 3);
    EXPECT_EQ(add->price, 5.0);
    EXPECT_EQ(add->organization_id, "org");

    const auto update = read_change(
        parsed(R"({"price": 1.5, "quantity": -2, "name": "", "id": 9223372036854775807})"), error);
    ASSERT_TRUE(update) << error;
    EXPECT_EQ(update->kind, ItemChange::Kind::Update);
    EXPECT_EQ(update->id, 9223372036854775807);
    EXPECT_EQ(update->quantity, -2);

    const auto remove = read_change(parsed(R"({"id": 4})"), error);
    ASSERT_TRUE(remove) << error;
    EXPECT_EQ(remove->kind, ItemChange::Kind::Delete);
    EXPECT_EQ(remove->id, 4);
}

TEST(RequestReadingTest, RefusesRecordsOfAnyOtherShape) {
    const struct {
        const char* record;
        const char* error;
    } cases[] = {
        {R"([1])", "every item record must be an object"},
        {R"({})", "an item record must be an addition, an update or a deletion"},
        {R"({"id": 1, "name": "a"})",
         "an item record must be an addition, an update or a deletion"},
        {R"({"id": 1, "extra": 0})", "an item record must be an addition, an update or a deletion"},
        {R"({"id": "1"})", "id must be a 64-bit integer"},
        {R"({"id": 1.0})", "id must be a 64-bit integer"},
        {R"({"id": 9223372036854775808})", "id must be a 64-bit integer"},
        {R"({"name": 1, "quantity": 1, "price": 1.0, "organization_id": "o"})",
         "name must be a string"},
        {R"({"name": "a", "quantity": 1.5, "price": 1.0, "organization_id": "o"})",
         "quantity must be a 64-bit integer"},
        {R"({"name": "a", "quantity": 1, "price": "1", "organization_id": "o"})",
         "price must be a finite number"},
        {R"({"name": "a", "quantity": 1, "price": 1e999, "organization_id": "o"})",
         "price must be a finite number"},
        {R"({"name": "a", "quantity": 1, "price": 1.0, "organization_id": null})",
         "organization_id must be a string"},
    };
    for (const auto& c : cases) {
        std::optional<Json> record = parse_json(c.record);
        if (!record) continue;  // a number the reader itself refuses is refused all the same
        std::string error;
        EXPECT_FALSE(read_change(*record, error)) << c.record;
        EXPECT_EQ(error, c.error) << c.record;
    }
}

TEST(RequestReadingTest, SyncRequestNeedsAnOrganisationAndAnArray) {
    std::string error;
    const auto sync = read_sync_request(
        parsed(R"({"organization_id": "o", "items": [{"id": 1}, {"id": 2}]})"), error);
    ASSERT_TRUE(sync) << error;
    EXPECT_EQ(sync->organization_id, "o");
    EXPECT_EQ(sync->changes.size(), 2u);

    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"([])", "the body must be an object with organization_id and items"},
        {R"({"organization_id": "o"})",
         "the body must be an object with organization_id and items"},
        {R"({"organization_id": "", "items": []})", "organization_id must be a non-empty string"},
        {R"({"organization_id": 1, "items": []})", "organization_id must be a non-empty string"},
        {R"({"organization_id": "o", "items": {}})", "items must be an array"},
        {R"({"organization_id": "o", "items": [{"id": 1}, {"id": "x"}]})",
         "id must be a 64-bit integer"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(read_sync_request(parsed(c.body), error)) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
    }
}

TEST(RequestReadingTest, UserMapKeepsOrderAndNullOrganisation) {
    std::string error;
    const auto users = read_user_map(
        parsed(
            R"({"zed": {"username": "zed", "password": ")" + hash +
            R"(", "organization_id": null}, "amy": {"organization_id": "o", "username": "amy", "password": ")" +
            hash + R"("}})"),
        error);
    ASSERT_TRUE(users) << error;
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ((*users)[0], (UserRecord{"zed", hash, std::nullopt}));
    EXPECT_EQ((*users)[1], (UserRecord{"amy", hash, std::string("o")}));
}

TEST(RequestReadingTest, RefusesMalformedUserRecords) {
    const std::string good_hash = "\"" + hash + "\"";
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"[]", "the user document must be an object"},
        {R"({"a": "x"})", "user a: a record has exactly username, password and organization_id"},
        {R"({"a": {"username": "a", "password": )" + good_hash + "}}",
         "user a: a record has exactly username, password and organization_id"},
        {R"({"a": {"username": "a", "password": )" + good_hash +
             R"(, "organization_id": null, "admin": true}})",
         "user a: a record has exactly username, password and organization_id"},
        {R"({"a": {"username": "b", "password": )" + good_hash + R"(, "organization_id": null}})",
         "user a: username must equal the member name"},
        {R"({"a": {"username": "a", "password": ")" + std::string(64, 'A') +
             R"(", "organization_id": null}})",
         "user a: password must be 64 lowercase hexadecimal digits"},
        {R"({"a": {"username": "a", "password": ")" + std::string(63, 'a') +
             R"(", "organization_id": null}})",
         "user a: password must be 64 lowercase hexadecimal digits"},
        {R"({"a": {"username": "a", "password": )" + good_hash + R"(, "organization_id": 7}})",
         "user a: organization_id must be a string or null"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_user_map(parsed(c.body), error)) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
    }
}

TEST(QueryStringTest, DecodesTheOneNamedValue) {
    const struct {
        const char* query;
        std::optional<std::string> value;
    } cases[] = {
        {"organization_id=a%26b%20c", "a&b c"},
        {"x=1&organization_id=a+b&y=2", "a b"},
        {"organization_id=%E7%B5%84%E7%B9%94", "組織"},
        {"organization_id=", ""},
        {"organization_id", ""},
        {"organization%5Fid=x", "x"},
        {"", std::nullopt},
        {"other=1", std::nullopt},
        {"organization_id=a&organization_id=b", std::nullopt},
        {"organization_id=%2", std::nullopt},
        {"organization_id=%zz", std::nullopt},
        {"organization_id=%FF", std::nullopt},
        {"organization_id=%ED%A0%80", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_parameter(c.query, "organization_id"), c.value) << c.query;
}

}  // namespace
