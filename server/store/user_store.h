#pragma once

#include <vector>

#include "store/store_engine.h"
#include "store/store_outcome.h"
#include "store/store_records.h"

// The shared user document, kept in the order its members were added. It only grows: a post
// may add members, never change one.
class UserStore {
  public:
    explicit UserStore(StoreEngine& engine) : engine_(engine) {}

    // Every member in document order.
    StoreResult<std::vector<UserRecord>> all() const;

    // Takes a posted document in one transaction: members already stored must be unchanged
    // (a member left out is kept, the poster had an older copy); the others are appended in
    // the posted order. One changed member refuses the whole document.
    StoreOutcome merge(const std::vector<UserRecord>& posted) const;

  private:
    StoreEngine& engine_;
};
