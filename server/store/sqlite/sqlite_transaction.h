#pragma once

#include <chrono>
#include <mutex>

#include "store/sqlite/sqlite_pool.h"
#include "store/store_transaction.h"

// A transaction on one leased connection of the data file. Write transactions hold the pool's
// write lock and the file's (BEGIN IMMEDIATE), so they never meet a conflict; Snapshot is a
// deferred BEGIN; Read runs each statement by itself.
class SqliteTransaction : public StoreTransaction {
  public:
    // Begins on the lease; an error when the file cannot be locked or read.
    static StoreResult<std::unique_ptr<StoreTransaction>> begin(SqlitePool& pool,
                                                                TransactionMode mode);
    ~SqliteTransaction() override;

    StoreResult<std::int64_t> version_of(const std::string& organization_id) override;
    StoreResult<ItemSnapshot> items_of(const std::string& organization_id) override;
    StoreResult<std::optional<std::string>> owner_of(std::int64_t id) override;
    StoreResult<std::vector<UserRecord>> users() override;
    StoreResult<std::vector<UserRecord>> users_of(
        const std::vector<std::string>& organizations) override;
    StoreResult<std::vector<UserRecord>> users_named(
        const std::vector<std::string>& names) override;
    StoreResult<OrganizationSize> size_of(const std::string& organization_id) override;
    StoreResult<std::vector<StoredItem>> items_after(std::int64_t after,
                                                     std::size_t limit) override;
    StoreResult<std::int64_t> highest_id_given() override;

    StoreStatus add_item(const std::string& organization_id, const std::string& name,
                         std::int64_t quantity, double price) override;
    StoreStatus copy_item(const StoredItem& item) override;
    StoreStatus update_item(std::int64_t id, const std::string& name, std::int64_t quantity,
                            double price) override;
    StoreStatus delete_item(std::int64_t id) override;
    StoreStatus bump_version(const std::string& organization_id) override;
    StoreStatus keep_ids_above(std::int64_t id) override;
    StoreStatus append_user(const UserRecord& user) override;
    StoreResult<bool> claim_request(const std::string& key) override;
    StoreStatus lock_users() override;
    StoreStatus forget_request_keys(std::chrono::seconds age);

    StoreStatus check_writable() override;
    StoreStatus commit() override;

  private:
    SqliteTransaction(SqlitePool::Lease lease, std::unique_lock<std::mutex> write_guard);
    sqlite3* db() const { return lease_.get(); }

    SqlitePool::Lease lease_;
    std::unique_lock<std::mutex> write_guard_;
    bool open_ = false;
};
