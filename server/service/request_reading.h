#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json/json_text.h"
#include "store/store_records.h"

// Reading posted documents into store values. Each returns nullopt with error set when the
// document is not of the expected shape; nothing is stored then.

// {"organization_id": "...", "items": [records]}: the organisation id (non-empty) and changes.
struct SyncRequest {
    std::string organization_id;
    std::vector<ItemChange> changes;
};
std::optional<SyncRequest> read_sync_request(const Json& body, std::string& error);

// One change record: {name, quantity, price, organization_id} adds, {id, name, quantity, price}
// updates, {id} deletes.
std::optional<ItemChange> read_change(const Json& record, std::string& error);

// Whether a text can be stored on every engine (PostgreSQL's text cannot hold U+0000).
bool storable_text(const std::string& text);

// A user map: every member {username equal to the key, password as 64 lowercase hex digits,
// organization_id string or null}, nothing else.
std::optional<std::vector<UserRecord>> read_user_map(const Json& body, std::string& error);
