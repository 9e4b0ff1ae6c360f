#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/store_engine.h"
#include "store/store_outcome.h"
#include "store/store_quotas.h"
#include "store/store_records.h"

// The items of every organisation, each organisation seeing and changing only its own: the
// rules, the same on every engine.
class ItemStore {
  public:
    explicit ItemStore(StoreEngine& engine, StoreQuotas quotas = {})
        : engine_(engine), quotas_(quotas) {}

    // The organisation's items by ascending id, with their version.
    StoreResult<ItemSnapshot> items_of(const std::string& organization_id) const;

    // The version of the organisation's items: it grows with every applied change, and is 0
    // before the first.
    StoreResult<std::int64_t> version_of(const std::string& organization_id) const;

    // Applies every change for the organisation in one transaction, or none of them: an add
    // must be for this organisation, an update or delete must name one of its items, and a
    // request that adds must not leave the organisation with more items than its quota
    // (OverQuota).
    StoreOutcome apply(const std::string& organization_id,
                       const std::vector<ItemChange>& changes) const;

  private:
    StoreEngine& engine_;
    StoreQuotas quotas_;
};
