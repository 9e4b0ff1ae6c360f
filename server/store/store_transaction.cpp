#include "store/store_transaction.h"

StoreResult<std::vector<std::int64_t>> StoreTransaction::versions_of(
    const std::vector<std::string>& organization_ids) {
    std::vector<std::int64_t> versions;
    versions.reserve(organization_ids.size());
    for (const std::string& organization_id : organization_ids) {
        StoreResult<std::int64_t> version = version_of(organization_id);
        if (!version) return version.error();
        versions.push_back(*version);
    }
    return versions;
}
