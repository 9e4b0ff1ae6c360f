#include "store/item_store.h"

#include "store/write_retry.h"

namespace {

// One change, or why it is refused ("" when it was applied).
StoreResult<std::string> apply_one(StoreTransaction& transaction,
                                   const std::string& organization_id, const ItemChange& change) {
    if (change.kind == ItemChange::Kind::Add) {
        if (change.organization_id != organization_id)
            return std::string("an added item must belong to the organisation");
        StoreStatus added =
            transaction.add_item(organization_id, change.name, change.quantity, change.price);
        if (!added) return added.error();
        return std::string();
    }
    StoreResult<std::optional<std::string>> owner = transaction.owner_of(change.id);
    if (!owner) return owner.error();
    if (*owner != organization_id)
        return "item " + std::to_string(change.id) + " is not an item of the organisation";
    StoreStatus written =
        change.kind == ItemChange::Kind::Update
            ? transaction.update_item(change.id, change.name, change.quantity, change.price)
            : transaction.delete_item(change.id);
    if (!written) return written.error();
    return std::string();
}

}  // namespace

StoreResult<std::int64_t> ItemStore::version_of(const std::string& organization_id) const {
    return run_read<std::int64_t>(engine_, [&](StoreTransaction& transaction) {
        return transaction.version_of(organization_id);
    });
}

StoreResult<ItemSnapshot> ItemStore::items_of(const std::string& organization_id) const {
    return run_read<ItemSnapshot>(engine_, [&](StoreTransaction& transaction) {
        return transaction.items_of(organization_id);
    });
}

StoreOutcome ItemStore::apply(const std::string& organization_id,
                              const std::vector<ItemChange>& changes) const {
    return run_write(engine_, [&](StoreTransaction& transaction) -> StoreResult<std::string> {
        for (const ItemChange& change : changes) {
            StoreResult<std::string> applied = apply_one(transaction, organization_id, change);
            if (!applied || !applied->empty()) return applied;
        }
        if (!changes.empty()) {
            StoreStatus bumped = transaction.bump_version(organization_id);
            if (!bumped) return bumped.error();
        }
        return std::string();
    });
}
