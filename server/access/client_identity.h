#pragma once

#include <string>
#include <vector>

// Who is on the other end of a connection, as the client certificate it presented in the TLS
// handshake says. Only made for connections whose certificate the server verified.
struct ClientIdentity {
    // The subject's commonName: names the machine, for the log.
    std::string common_name;
    // The subject's organizationName values (UTF-8, compared exactly): the organisations the
    // certificate may act for. Empty: it acts for none.
    std::vector<std::string> organizations;
    // The certificate's SHA-256 fingerprint (hex): what tells one client from another, where
    // CNs need not be unique.
    std::string certificate_id;
};
