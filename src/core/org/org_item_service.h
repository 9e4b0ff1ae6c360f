#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json/json_value.h"
#include "common/result.h"
#include "core/items/item_list.h"
#include "core/org/org_client.h"

// The server half of the item store: an organisation's items read through get_items and changed
// through sync_items, one change record per request. It prints the console lines these calls
// name and returns every failure as a value with its text.
class OrgItemService {
  public:
    // server_url: the base URL, ending in "/".
    OrgItemService(std::string server_url, OrgClient client);

    const std::string& server_url() const { return server_url_; }

    // The organisation's items, those matching the keyword when it is not empty.
    Result<ItemList> get_items(const std::string& organization_id, const std::string& keyword);
    Status add(const std::string& name, std::int64_t quantity, double price,
               const std::string& organization_id);
    Status update(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                  double price, const std::string& organization_id);
    Status remove(std::int64_t item_id, const std::string& organization_id);
    // Posts the change records in one sync request.
    Status sync_items(const std::string& organization_id, const std::vector<Json>& items);

  private:
    std::string server_url_;
    OrgClient client_;
};
