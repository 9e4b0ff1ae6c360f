#include "item.h"

bool is_organization(const OrganizationId& organization_id) {
    return organization_id && !organization_id->empty();
}
