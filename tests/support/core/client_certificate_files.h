#pragma once

#include <string>
#include <vector>

#include "support/core/test_pki.h"

// A subject with these organisations and common name, for client certificates of clientAuth.
TestClientCa::Subject client_subject(std::vector<std::string> organizations,
                                     std::string common_name = "test machine");

// Puts the certificate and its key (mode 0600) into dir as client.crt and client.key, where the
// program looks for them, as a user would; dir is created when missing.
void install_client_certificate(const TestClientCa::Certificate& certificate,
                                const std::string& dir);
