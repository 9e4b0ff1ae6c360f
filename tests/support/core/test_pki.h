#pragma once

#include <string>
#include <vector>

// A certificate authority for client certificates, made for one test with the openssl command,
// and what it issues: certificates with the subject's O values, CN and extended key usage a test
// chooses, and CRLs that revoke some of them. Two authorities made in two directories are
// unrelated, so one serves as the foreign CA of the other. Every call throws on failure.
class TestClientCa {
  public:
    struct Certificate {
        std::string cert_file;
        std::string key_file;
    };

    struct Subject {
        // One O per organisation, in this order; none for a certificate of no organisation.
        std::vector<std::string> organizations;
        std::string common_name = "test machine";
        // False: the certificate is for server authentication only.
        bool client_auth = true;
        // Non-empty: the key file is encrypted with it.
        std::string key_passphrase;
        // Non-zero: the certificate expires this many seconds from now (else in two days).
        int valid_seconds = 0;
    };

    // Makes the authority in dir (created when missing): dir/ca.crt and its key.
    explicit TestClientCa(std::string dir);

    const std::string& ca_file() const { return ca_file_; }

    // Issues dir/name.crt and dir/name.key (mode 0600).
    Certificate issue(const std::string& name, const Subject& subject);

    // Marks the certificate revoked in the authority's records; takes effect in the next CRL.
    void revoke(const Certificate& certificate);

    // Writes a CRL of every certificate revoked so far to file. next_update_days < 0 makes a CRL
    // that is already past its next update.
    void write_crl(const std::string& file, int next_update_days = 30);

  private:
    std::string dir_;
    std::string ca_file_;
    std::string ca_key_;
    std::string config_;
};
