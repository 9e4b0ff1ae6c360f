#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store_records.h"
#include "store/store_result.h"

// How a transaction sees the store. Read: each read sees the latest commit by itself (for
// requests that read once; the reads that must agree, such as an organisation's items and
// their version, are one read). Snapshot: every read sees one and the same state. Write:
// serializable reads and writes, applied at commit or not at all.
enum class TransactionMode { Read, Snapshot, Write };

// One transaction on one engine: the primitive reads and writes that the rules above the
// engines are made of. An engine only stores and reads; it decides nothing. What is not
// committed is rolled back when the transaction goes. Writes need a Write transaction.
class StoreTransaction {
  public:
    virtual ~StoreTransaction() = default;

    // The version of an organisation's items: 0 before their first change, growing with each.
    virtual StoreResult<std::int64_t> version_of(const std::string& organization_id) = 0;
    // The versions of several organisations, in their order, read together (in one statement
    // where the engine can).
    virtual StoreResult<std::vector<std::int64_t>> versions_of(
        const std::vector<std::string>& organization_ids);
    // The organisation's items by ascending id, with the version they are of, read together.
    virtual StoreResult<ItemSnapshot> items_of(const std::string& organization_id) = 0;
    // The organisation an item belongs to; nullopt when no item has the id.
    virtual StoreResult<std::optional<std::string>> owner_of(std::int64_t id) = 0;
    // Every user record in the order they were added.
    virtual StoreResult<std::vector<UserRecord>> users() = 0;
    // The user records of these organisations in the order they were added, read through an
    // index: what the other organisations hold costs nothing.
    virtual StoreResult<std::vector<UserRecord>> users_of(
        const std::vector<std::string>& organizations) = 0;
    // The stored records of these user names, in no particular order; read by name.
    virtual StoreResult<std::vector<UserRecord>> users_named(
        const std::vector<std::string>& names) = 0;
    // How many items and accounts the organisation holds (kept by the store as they change).
    virtual StoreResult<OrganizationSize> size_of(const std::string& organization_id) = 0;
    // Up to limit items of any organisation with ids above after, by ascending id.
    virtual StoreResult<std::vector<StoredItem>> items_after(std::int64_t after,
                                                             std::size_t limit) = 0;
    // The highest item id ever given out (deleted items count too); 0 when none was.
    virtual StoreResult<std::int64_t> highest_id_given() = 0;

    // Adds an item under a new id, above every id given out before.
    virtual StoreStatus add_item(const std::string& organization_id, const std::string& name,
                                 std::int64_t quantity, double price) = 0;
    // Adds an item under the id it has (copying a store).
    virtual StoreStatus copy_item(const StoredItem& item) = 0;
    virtual StoreStatus update_item(std::int64_t id, const std::string& name, std::int64_t quantity,
                                    double price) = 0;
    virtual StoreStatus delete_item(std::int64_t id) = 0;
    // Raises the organisation's version by one.
    virtual StoreStatus bump_version(const std::string& organization_id) = 0;
    // Makes every id given out from now on greater than id.
    virtual StoreStatus keep_ids_above(std::int64_t id) = 0;
    // Adds a user record after every stored one.
    virtual StoreStatus append_user(const UserRecord& user) = 0;

    // Stores the request key of this write: true when stored now, false when an earlier
    // attempt of the same request already stored it (and so committed). Waits for an attempt
    // still committing instead of passing it.
    virtual StoreResult<bool> claim_request(const std::string& key) = 0;
    // Makes writers of user records take turns; the first step of the transaction, so that
    // each sees the records of the one before it.
    virtual StoreStatus lock_users() = 0;
    // Fails as Unavailable when the store would not take a write now (a database made
    // read-only, a standby); in a Write transaction, for the health check, which then commits.
    virtual StoreStatus check_writable() = 0;

    virtual StoreStatus commit() = 0;
};
