#include "support/core/client_certificate_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

TestClientCa::Subject client_subject(std::vector<std::string> organizations,
                                     std::string common_name) {
    TestClientCa::Subject subject;
    subject.organizations = std::move(organizations);
    subject.common_name = std::move(common_name);
    return subject;
}

void install_client_certificate(const TestClientCa::Certificate& certificate,
                                const std::string& dir) {
    fs::create_directories(dir);
    fs::copy_file(certificate.cert_file, dir + "/client.crt", fs::copy_options::overwrite_existing);
    fs::copy_file(certificate.key_file, dir + "/client.key", fs::copy_options::overwrite_existing);
    ::chmod((dir + "/client.key").c_str(), 0600);
}
