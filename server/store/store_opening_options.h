#pragma once

#include <cstddef>
#include <functional>
#include <string>

// How an engine is opened, whichever --data names it.
struct StoreOpening {
    // Lay out a store that is not there yet (a server); a copy's source must exist already.
    bool create = true;
    // Connections kept to a database server: one per worker thread.
    std::size_t connections = 2;
    // Told when the database becomes unreachable and when it is back, what becomes of its
    // hosts and connections, and its notices.
    std::function<void(const std::string&)> note = [](const std::string&) {};
    // A database server that cannot be reached now, or takes no writes, is no reason to fail
    // (a server): requests are answered unavailable until it can.
    bool serve_while_unreachable = false;
};
