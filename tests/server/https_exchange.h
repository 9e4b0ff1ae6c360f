#pragma once

#include <map>
#include <string>

// One answer as the wire carried it.
struct WireAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Sends the bytes of one request over TLS to 127.0.0.1:port, trusting only ca_file, and
// reads one answer. The bytes are sent whole even when the server answers early; a server
// that stops reading only shows as the answer it sent. Throws when no answer comes.
WireAnswer exchange(int port, const std::string& ca_file, const std::string& request);

// The bytes of a request with Host, Content-Length (when there is a body) and Connection: close.
std::string request_bytes(const std::string& method, const std::string& target,
                          const std::string& body = {}, const std::string& extra_headers = {});
