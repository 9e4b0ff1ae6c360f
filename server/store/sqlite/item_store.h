#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite/sqlite_pool.h"
#include "store/store_outcome.h"

struct StoredItem {
    std::int64_t id = 0;
    std::string name;
    std::int64_t quantity = 0;
    double price = 0.0;
    std::string organization_id;
};

// One record of a sync request, already checked for shape.
struct ItemChange {
    enum class Kind { Add, Update, Delete };
    Kind kind = Kind::Add;
    std::int64_t id = 0;  // update, delete
    std::string name;     // add, update
    std::int64_t quantity = 0;
    double price = 0.0;
    std::string organization_id;  // add
};

// An organisation's items as of one version of them.
struct ItemSnapshot {
    std::int64_t version = 0;
    std::vector<StoredItem> items;
};

// The items of every organisation, each organisation seeing and changing only its own.
class ItemStore {
  public:
    explicit ItemStore(SqlitePool& pool) : pool_(pool) {}

    // The organisation's items by ascending id, with their version; nullopt with error set
    // when the read fails.
    std::optional<ItemSnapshot> items_of(const std::string& organization_id,
                                         std::string& error) const;

    // The version of the organisation's items: it grows with every applied change, and is 0
    // before the first.
    std::optional<std::int64_t> version_of(const std::string& organization_id,
                                           std::string& error) const;

    // Applies every change for the organisation in one transaction, or none of them: an add
    // must be for this organisation, an update or delete must name one of its items.
    StoreOutcome apply(const std::string& organization_id,
                       const std::vector<ItemChange>& changes) const;

  private:
    SqlitePool& pool_;
};
