#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/shared_version_reads.h"
#include "store/store_engine.h"
#include "store/store_outcome.h"
#include "store/store_quotas.h"
#include "store/store_records.h"

// The items of every organisation, each organisation seeing and changing only its own: the
// rules, the same on every engine.
class ItemStore {
  public:
    explicit ItemStore(StoreEngine& engine, StoreQuotas quotas = {})
        : engine_(engine), quotas_(quotas), shared_reads_(engine) {}

    // The organisation's items by ascending id, with their version.
    StoreResult<ItemSnapshot> items_of(const std::string& organization_id) const;

    // The version of the organisation's items: it grows with every applied change, and is 0
    // before the first.
    StoreResult<std::int64_t> version_of(const std::string& organization_id) const;

    // Whether version reads are best shared between requests (each is a round trip), through
    // read_version.
    bool shares_version_reads() const { return engine_.reads_are_round_trips(); }
    // The version as version_of reads it, from a read shared with other requests that begins
    // after this call, for the thread running the executor's loop: done runs on that thread,
    // after this returns.
    void read_version(const std::string& organization_id,
                      const boost::asio::any_io_executor& executor,
                      SharedVersionReads::Done done) const {
        shared_reads_.read(organization_id, executor, std::move(done));
    }

    // Applies every change for the organisation in one transaction, or none of them: an add
    // must be for this organisation, an update or delete must name one of its items, and a
    // request that adds must not leave the organisation with more items than its quota
    // (OverQuota).
    StoreOutcome apply(const std::string& organization_id,
                       const std::vector<ItemChange>& changes) const;

  private:
    StoreEngine& engine_;
    StoreQuotas quotas_;
    mutable SharedVersionReads shared_reads_;
};
