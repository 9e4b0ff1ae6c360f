#include "support/core/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCertificates make_test_certificates(const std::string& dir) {
    const std::string ca_key = dir + "/ca.key";
    const std::string ca = dir + "/ca.pem";
    const std::string key = dir + "/server.key";
    const std::string csr = dir + "/server.csr";
    const std::string cert = dir + "/server.pem";
    const std::string ext = dir + "/server.ext";
    {
        std::ofstream out(ext);
        out << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    }
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Inventory Test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign -keyout '" +
        ca_key + "' -out '" + ca + "'");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost"
        " -keyout '" +
        key + "' -out '" + csr + "'");
    run("openssl x509 -req -days 2 -in '" + csr + "' -CA '" + ca + "' -CAkey '" + ca_key +
        "' -CAcreateserial -extfile '" + ext + "' -out '" + cert + "'");
    return {ca, cert, key};
}
