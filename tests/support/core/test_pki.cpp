#include "support/core/test_pki.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A word for the shell, in single quotes.
std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One attribute value of an openssl -subj text, with its separators escaped.
std::string subject_value(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '/' || c == '\\' || c == '+' || c == '=') out += '\\';
        out += c;
    }
    return out;
}

std::string subject_text(const TestClientCa::Subject& subject) {
    std::string text;
    for (const std::string& organization : subject.organizations)
        text += "/O=" + subject_value(organization);
    return text + "/CN=" + subject_value(subject.common_name);
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// An openssl time (YYMMDDHHMMSSZ) that many seconds from now.
std::string openssl_time(std::time_t seconds_from_now) {
    const std::time_t when = std::time(nullptr) + seconds_from_now;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &utc);
    return text;
}

}  // namespace

TestClientCa::TestClientCa(std::string dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    ca_file_ = dir_ + "/ca.crt";
    ca_key_ = dir_ + "/ca.key";
    config_ = dir_ + "/ca.cnf";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj " +
        shell_word("/CN=Inventory Test Client CA " + subject_value(dir_)) +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        shell_word(ca_key_) + " -out " + shell_word(ca_file_));
    write_file(dir_ + "/index.txt", "");
    write_file(dir_ + "/crlnumber", "01\n");
    write_file(dir_ + "/serial", "1000\n");
    // Certificates with a validity of seconds are issued through `openssl ca`, which keeps the
    // subject as requested.
    write_file(config_, "[ ca ]\ndefault_ca = test\n[ test ]\ndatabase = " + dir_ +
                            "/index.txt\ncertificate = " + ca_file_ + "\nprivate_key = " + ca_key_ +
                            "\ndefault_md = sha256\ncrlnumber = " + dir_ +
                            // CNs name machines and need not be unique.
                            "/crlnumber\nunique_subject = no\nnew_certs_dir = " + dir_ +
                            "\nserial = " + dir_ +
                            "/serial\npolicy = any\npreserve = yes\n"
                            "[ any ]\norganizationName = optional\ncommonName = supplied\n");
}

TestClientCa::Certificate TestClientCa::issue(const std::string& name, const Subject& subject) {
    const Certificate certificate{dir_ + "/" + name + ".crt", dir_ + "/" + name + ".key"};
    const std::string request = dir_ + "/" + name + ".csr";
    const std::string extensions = dir_ + "/" + name + ".ext";
    write_file(extensions, std::string("basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=") +
                               (subject.client_auth ? "clientAuth" : "serverAuth") + "\n");
    run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -utf8 -subj " +
        shell_word(subject_text(subject)) + " -keyout " + shell_word(certificate.key_file) +
        " -out " + shell_word(request));
    if (subject.valid_seconds > 0)
        run("openssl ca -batch -utf8 -notext -config " + shell_word(config_) + " -startdate " +
            openssl_time(-3600) + " -enddate " + openssl_time(subject.valid_seconds) + " -in " +
            shell_word(request) + " -extfile " + shell_word(extensions) + " -out " +
            shell_word(certificate.cert_file));
    else
        run("openssl x509 -req -days 2 -in " + shell_word(request) + " -CA " +
            shell_word(ca_file_) + " -CAkey " + shell_word(ca_key_) + " -CAserial " +
            shell_word(dir_ + "/serial") + " -extfile " + shell_word(extensions) + " -out " +
            shell_word(certificate.cert_file));
    if (!subject.key_passphrase.empty()) {
        const std::string plain = certificate.key_file + ".plain";
        std::filesystem::rename(certificate.key_file, plain);
        run("openssl pkey -in " + shell_word(plain) + " -aes256 -passout " +
            shell_word("pass:" + subject.key_passphrase) + " -out " +
            shell_word(certificate.key_file));
        std::filesystem::remove(plain);
    }
    ::chmod(certificate.key_file.c_str(), 0600);
    return certificate;
}

void TestClientCa::revoke(const Certificate& certificate) {
    run("openssl ca -batch -config " + shell_word(config_) + " -revoke " +
        shell_word(certificate.cert_file));
}

void TestClientCa::write_crl(const std::string& file, int next_update_days) {
    const int last_update_days = next_update_days < 0 ? next_update_days - 1 : 0;
    run("openssl ca -batch -config " + shell_word(config_) + " -gencrl -crl_lastupdate " +
        openssl_time(last_update_days * 86400) + " -crl_nextupdate " +
        openssl_time(next_update_days * 86400) + " -out " + shell_word(file));
}
