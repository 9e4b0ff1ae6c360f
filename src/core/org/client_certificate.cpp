#include "core/org/client_certificate.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/certificate_subject.h"
#include "common/openssl_handles.h"
#include "core/platform/files.h"

namespace {

std::string home_dir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_dir;
    return {};
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The first error OpenSSL queued (the cause), and the queue emptied so that nothing of ours
// is taken for a later failure of the connection.
std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string unusable(const std::string& path, const std::string& reason,
                     const std::string& openssl_text = {}) {
    std::string line = "クライアント証明書 " + path + " を使えません: " + reason;
    if (!openssl_text.empty()) line += "（" + openssl_text + "）";
    return line;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Called by OpenSSL when the key is encrypted: there is no one to ask, so it fails.
int refuse_passphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

// The bytes of one of the two files; problem says why not when they cannot be read.
std::string read_part(const std::string& path, std::string& problem) {
    Result<std::optional<std::string>> read = read_file(path);
    if (read && *read) return std::move(**read);
    if (read) {
        problem = unusable(path, std::strerror(ENOENT));
    } else {
        // The text names the file first; the reason follows ": ".
        const std::string& text = read.error();
        problem = unusable(path, text.substr(std::min(text.size(), path.size() + 2)));
    }
    return {};
}

BioHandle memory_bio(const std::string& bytes) {
    return BioHandle(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Why the two PEM texts cannot serve as a certificate and its key, as the console line; "" when
// they can, with the certificate's organisations in organizations.
std::string pair_problem(const std::string& cert_pem, const std::string& key_pem,
                         const std::string& cert_path, const std::string& key_path,
                         std::vector<std::string>& organizations) {
    ERR_clear_error();
    bool passphrase_asked = false;
    BioHandle cert_bio = memory_bio(cert_pem);
    X509Handle cert(
        PEM_read_bio_X509(cert_bio.get(), nullptr, &refuse_passphrase, &passphrase_asked));
    if (!cert) return unusable(cert_path, "PEM 形式の証明書として読めません", openssl_error());
    BioHandle key_bio = memory_bio(key_pem);
    PrivateKeyHandle key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, &refuse_passphrase, &passphrase_asked));
    if (!key) {
        const std::string openssl_text = openssl_error();
        if (passphrase_asked)
            return unusable(
                key_path, "秘密鍵にパスフレーズが掛かっています（パスフレーズのない鍵が必要です）");
        return unusable(key_path, "PEM 形式の秘密鍵として読めません", openssl_text);
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        return unusable(key_path, "秘密鍵が証明書 " + cert_path + " と対になっていません",
                        openssl_error());
    }
    organizations = subject_values(cert.get(), NID_organizationName);
    return {};
}

}  // namespace

std::string default_certificate_dir() {
    // Relative values are to be ignored, as every program reading this variable does.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return without_trailing_slashes(config) + "/inventory";
    return without_trailing_slashes(home_dir()) + "/.config/inventory";
}

ClientCertificate::~ClientCertificate() {
    if (!key_pem_.empty()) OPENSSL_cleanse(&key_pem_[0], key_pem_.size());
}

ClientCertificate::ClientCertificate(ClientCertificate&& other) noexcept
    : state_(other.state_),
      certificate_pem_(std::move(other.certificate_pem_)),
      key_pem_(std::move(other.key_pem_)),
      organizations_(std::move(other.organizations_)),
      problem_(std::move(other.problem_)) {
    other.key_pem_.clear();
}

void ClientCertificate::refuse(std::string problem) {
    state_ = State::Unusable;
    problem_ = std::move(problem);
    certificate_pem_.clear();
    if (!key_pem_.empty()) OPENSSL_cleanse(&key_pem_[0], key_pem_.size());
    key_pem_.clear();
}

ClientCertificate ClientCertificate::load(const std::string& dir) {
    ClientCertificate loaded;
    const std::string folder = without_trailing_slashes(dir);
    const std::string cert_path = folder + "/client.crt";
    const std::string key_path = folder + "/client.key";
    const bool has_cert = exists(cert_path);
    const bool has_key = exists(key_path);
    if (!has_cert && !has_key) return loaded;
    if (!has_cert || !has_key) {
        const std::string& missing = has_cert ? key_path : cert_path;
        loaded.refuse(
            unusable(missing, "ファイルがありません（client.crt と client.key は対で置きます）"));
        return loaded;
    }

    // As ssh does, a key that others can read is refused before it is used.
    struct stat key_info {};
    if (::stat(key_path.c_str(), &key_info) == 0 && (key_info.st_mode & (S_IRGRP | S_IROTH))) {
        loaded.refuse("秘密鍵 " + key_path + " は他のユーザーも読めます。chmod 600 " + key_path +
                      " を実行してください");
        return loaded;
    }

    std::string problem;
    loaded.certificate_pem_ = read_part(cert_path, problem);
    if (problem.empty()) loaded.key_pem_ = read_part(key_path, problem);
    if (problem.empty()) {
        problem = pair_problem(loaded.certificate_pem_, loaded.key_pem_, cert_path, key_path,
                               loaded.organizations_);
    }
    if (problem.empty())
        loaded.state_ = State::Usable;
    else
        loaded.refuse(problem);
    return loaded;
}

std::string no_certificate_line(const std::string& dir) {
    return "クライアント証明書がありません: " + without_trailing_slashes(dir) +
           " に client.crt と client.key を置いてください";
}

std::string certificate_refused_line() {
    return "サーバーがクライアント証明書を拒否しました（失効しているか、別の認証局の証明書です）";
}

std::string organization_refused_line(const std::string& organization_id) {
    return "この端末の証明書では組織 " + organization_id + " を操作できません";
}

std::string organization_not_in_certificate_line(const std::string& organization_id,
                                                 const std::vector<std::string>& organizations) {
    std::string list;
    for (const std::string& organization : organizations) {
        if (!list.empty()) list += "、";
        list += organization;
    }
    return "この端末の証明書は組織 " + organization_id +
           " のものではありません（証明書の組織: " + list + "）";
}
