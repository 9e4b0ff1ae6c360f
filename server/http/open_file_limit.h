#pragma once

#include <cstddef>
#include <string>

// Descriptors the server needs besides its connections: standard streams, the listener, each
// thread's event loop and timer, data file connections, certificate files being read.
std::size_t descriptors_needed(std::size_t max_connections, unsigned threads);

// Makes sure the process may open that many descriptors, raising its soft limit when the hard
// one allows; "" on success, else why not.
std::string reserve_descriptors(std::size_t needed);
