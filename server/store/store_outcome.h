#pragma once

#include <string>

#include "store/store_result.h"

// What a change to the stored data came to. Refused: the request was understood but not
// allowed, nothing changed. Unavailable: the store could not be reached or stayed busy; the
// client may try again later. Nothing changed, unless the cause is CommitUnknown: the commit
// was sent and the store could not be asked in time whether it landed. Failed: the store let
// us down, nothing changed. OverQuota: refused because the organisation would hold more than
// the server keeps for one, nothing changed.
struct StoreOutcome {
    enum class Status { Done, Refused, Unavailable, Failed, OverQuota };
    Status status = Status::Done;
    std::string error;
    Unavailability cause = Unavailability::Unreachable;  // of Unavailable

    static StoreOutcome done() { return {}; }
    static StoreOutcome refused(std::string why) { return {Status::Refused, std::move(why)}; }
    static StoreOutcome unavailable(std::string why, Unavailability cause) {
        return {Status::Unavailable, std::move(why), cause};
    }
    static StoreOutcome failed(std::string why) { return {Status::Failed, std::move(why)}; }
};
