#pragma once

#include <string>

// What a change to the stored data came to. Refused: the request was understood but not
// allowed, nothing changed. Unavailable: the store could not be reached or stayed busy; the
// client may try again later (a change whose commit was cut off may have landed, once).
// Failed: the store let us down, nothing changed. OverQuota: refused because the organisation
// would hold more than the server keeps for one.
struct StoreOutcome {
    enum class Status { Done, Refused, Unavailable, Failed, OverQuota };
    Status status = Status::Done;
    std::string error;

    static StoreOutcome done() { return {}; }
    static StoreOutcome refused(std::string why) { return {Status::Refused, std::move(why)}; }
    static StoreOutcome unavailable(std::string why) {
        return {Status::Unavailable, std::move(why)};
    }
    static StoreOutcome failed(std::string why) { return {Status::Failed, std::move(why)}; }
};
