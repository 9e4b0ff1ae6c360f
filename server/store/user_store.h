#pragma once

#include <string>
#include <vector>

#include "store/store_engine.h"
#include "store/store_outcome.h"
#include "store/store_quotas.h"
#include "store/store_records.h"

// The shared user document, kept in the order its members were added. It only grows: a post
// may add members, never change one.
class UserStore {
  public:
    explicit UserStore(StoreEngine& engine, StoreQuotas quotas = {})
        : engine_(engine), quotas_(quotas) {}

    // Every member in document order.
    StoreResult<std::vector<UserRecord>> all() const;
    // The members of these organisations in document order; read through an index, so the
    // size of other organisations costs nothing.
    StoreResult<std::vector<UserRecord>> of(const std::vector<std::string>& organizations) const;

    // Takes a posted document in one transaction: members already stored must be unchanged
    // (a member left out is kept, the poster had an older copy); the others are appended in
    // the posted order. One changed member refuses the whole document, and so does one
    // organisation that would hold more accounts than its quota (OverQuota). Only the posted
    // names are looked up: the cost follows the post, not what is stored.
    StoreOutcome merge(const std::vector<UserRecord>& posted) const;

  private:
    StoreEngine& engine_;
    StoreQuotas quotas_;
};
