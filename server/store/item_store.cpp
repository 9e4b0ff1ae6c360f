#include "store/item_store.h"

#include <algorithm>

#include "log/text_excerpt.h"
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

bool adds_items(const std::vector<ItemChange>& changes) {
    return std::any_of(changes.begin(), changes.end(), [](const ItemChange& change) {
        return change.kind == ItemChange::Kind::Add;
    });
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
    const std::uint64_t quota = quotas_.items_per_organization;
    const bool counted = quota != 0 && adds_items(changes);
    bool over_quota = false;
    StoreOutcome outcome =
        run_write(engine_, [&](StoreTransaction& transaction) -> StoreResult<std::string> {
            over_quota = false;
            std::int64_t before = 0;
            if (counted) {
                StoreResult<OrganizationSize> size = transaction.size_of(organization_id);
                if (!size) return size.error();
                before = size->items;
            }
            for (const ItemChange& change : changes) {
                StoreResult<std::string> applied = apply_one(transaction, organization_id, change);
                if (!applied || !applied->empty()) return applied;
            }
            if (counted) {
                StoreResult<OrganizationSize> size = transaction.size_of(organization_id);
                if (!size) return size.error();
                // An organisation already past a lowered quota may still shrink.
                if (size->items > static_cast<std::int64_t>(quota) && size->items > before) {
                    over_quota = true;
                    return "organisation " + text_excerpt(organization_id) + " would hold " +
                           std::to_string(size->items) + " items, more than this server keeps " +
                           "for one (" + std::to_string(quota) + ")";
                }
            }
            if (!changes.empty()) {
                StoreStatus bumped = transaction.bump_version(organization_id);
                if (!bumped) return bumped.error();
            }
            return std::string();
        });
    if (over_quota && outcome.status == StoreOutcome::Status::Refused)
        outcome.status = StoreOutcome::Status::OverQuota;
    return outcome;
}
