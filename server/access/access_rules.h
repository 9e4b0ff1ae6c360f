#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/client_identity.h"
#include "store/store_records.h"

// Who may read and change what. The identity is the connection's verified client certificate;
// null means the server checks no certificates, and then everyone may do everything.

// Whether the identity acts for the organisation: one of its O values equals the id exactly.
// No organisation (a user record's null) is acted for by no certificate.
bool may_act_for(const ClientIdentity* identity, const std::optional<std::string>& organization_id);

// The records of the organisations the identity acts for, in the given order.
std::vector<UserRecord> users_visible_to(const ClientIdentity* identity,
                                         std::vector<UserRecord> users);

// Whether the identity may post this user document: every record, old or new, must be of an
// organisation it acts for. (Records it cannot see are kept by the store when left out, and a
// new record named like one of them differs from it, so the store refuses that as a change.)
bool may_post_users(const ClientIdentity* identity, const std::vector<UserRecord>& posted);
