#pragma once

#include <string>

// What a change to the stored data came to. Refused: the request was understood but not
// allowed, nothing changed. Failed: the data file let us down, nothing changed.
struct StoreOutcome {
    enum class Status { Done, Refused, Failed };
    Status status = Status::Done;
    std::string error;

    static StoreOutcome done() { return {}; }
    static StoreOutcome refused(std::string why) { return {Status::Refused, std::move(why)}; }
    static StoreOutcome failed(std::string why) { return {Status::Failed, std::move(why)}; }
};
