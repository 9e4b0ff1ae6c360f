#pragma once

#include <string>
#include <vector>

// The folder holding this machine's client certificate: $XDG_CONFIG_HOME/inventory, or
// ~/.config/inventory when XDG_CONFIG_HOME is unset (or not an absolute path).
std::string default_certificate_dir();

// client.crt and client.key of a folder, as the program presents them to the organisation
// server. Read afresh for every call, so a certificate put in place (or revoked and replaced)
// counts from the next call on.
class ClientCertificate {
  public:
    enum class State {
        // Neither file: connect without a certificate.
        Absent,
        // Both files, the key unencrypted, private to its owner and matching the certificate.
        Usable,
        // Anything else; the call must fail rather than go without.
        Unusable,
    };

    static ClientCertificate load(const std::string& dir);
    ~ClientCertificate();
    ClientCertificate(ClientCertificate&& other) noexcept;
    ClientCertificate& operator=(ClientCertificate&&) = delete;
    ClientCertificate(const ClientCertificate&) = delete;
    ClientCertificate& operator=(const ClientCertificate&) = delete;

    State state() const { return state_; }
    // The PEM bytes of the two files (Usable only).
    const std::string& certificate_pem() const { return certificate_pem_; }
    const std::string& key_pem() const { return key_pem_; }
    // The organizationName (O) values of the certificate's subject, in order (Usable only).
    const std::vector<std::string>& organizations() const { return organizations_; }
    // Why it cannot be used, as the console line that says so (Unusable only).
    const std::string& problem() const { return problem_; }

  private:
    ClientCertificate() = default;
    void refuse(std::string problem);

    State state_ = State::Absent;
    std::string certificate_pem_;
    std::string key_pem_;
    std::vector<std::string> organizations_;
    std::string problem_;
};

// The texts of the console lines that name a certificate problem.
std::string no_certificate_line(const std::string& dir);
std::string certificate_refused_line();
std::string organization_refused_line(const std::string& organization_id);
std::string organization_not_in_certificate_line(const std::string& organization_id,
                                                 const std::vector<std::string>& organizations);
