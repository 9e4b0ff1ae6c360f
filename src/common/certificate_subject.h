#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

// The values of one attribute of a certificate's subject (NID_organizationName,
// NID_commonName, ...), as UTF-8 in the subject's order. A value that cannot be read as text is
// left out: it names nothing that could be compared. The program and the server both read a
// certificate's organisations through this, so they agree byte for byte.
std::vector<std::string> subject_values(X509* certificate, int nid);
