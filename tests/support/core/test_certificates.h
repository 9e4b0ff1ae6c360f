#pragma once

#include <string>

// A certificate authority made for one test and a server certificate it signed for localhost
// and 127.0.0.1. Two calls make two unrelated authorities.
struct TestCertificates {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
};

// Writes the files into dir (which must exist) with the openssl command; throws on failure.
TestCertificates make_test_certificates(const std::string& dir);
