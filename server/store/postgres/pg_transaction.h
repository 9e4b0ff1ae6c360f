#pragma once

#include "store/postgres/pg_pool.h"
#include "store/store_transaction.h"

// A transaction on one leased connection. Write is SERIALIZABLE, so several servers writing
// at once behave as if one after the other (a loser gets a conflict and is tried again above);
// Snapshot is SERIALIZABLE READ ONLY DEFERRABLE, a state no serial order contradicts; Read
// runs each statement by itself.
class PgTransaction : public StoreTransaction {
  public:
    static StoreResult<std::unique_ptr<StoreTransaction>> begin(PgPool& pool, TransactionMode mode,
                                                                const TransactionTime& time);
    ~PgTransaction() override;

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

    StoreStatus check_writable() override;
    StoreStatus commit() override;

  private:
    PgTransaction(PgPool::Lease lease, std::chrono::steady_clock::time_point deadline)
        : lease_(std::move(lease)), deadline_(deadline) {}
    StoreResult<PgResult> run(const char* sql, const PgParams& params = {});
    StoreStatus write(const char* sql, const PgParams& params);

    PgPool::Lease lease_;
    std::chrono::steady_clock::time_point deadline_;  // of every statement
    bool open_ = false;
};
