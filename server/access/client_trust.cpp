#include "access/client_trust.h"

#include <openssl/err.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "access/asn1_time.h"
#include "access/certificate_check.h"
#include "access/file_stamp.h"
#include "access/trust_state.h"
#include "log/line_budget.h"
#include "log/request_log.h"
#include "metrics/server_figures.h"

namespace asio = boost::asio;

namespace {

constexpr auto crl_poll_interval = std::chrono::seconds(1);
constexpr std::size_t refusals_logged_per_second = 5;

// What the server knows about one connection's client certificate, kept with the connection.
struct ConnectionCheck {
    X509Handle certificate;
    X509ChainHandle chain;  // as the client sent it, for checking again after a reload
    // The generation of the trust state the certificate was last found good under, and when
    // its chain stops being valid.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::time_t> valid_until{0};
    std::shared_ptr<const ClientIdentity> identity;  // null until verified
    int refusal = X509_V_OK;
    std::string common_name;
};

void free_connection_check(void*, void* check, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ConnectionCheck*>(check);
}

int connection_check_index() {
    static const int index =
        SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_connection_check);
    return index;
}

ConnectionCheck* check_of(SSL* connection) {
    return static_cast<ConnectionCheck*>(SSL_get_ex_data(connection, connection_check_index()));
}

// The check kept with the connection, made fresh for this handshake.
ConnectionCheck& new_check_for(SSL* connection) {
    auto* check = new ConnectionCheck;
    delete check_of(connection);
    SSL_set_ex_data(connection, connection_check_index(), check);
    return *check;
}

bool no_certificate_sent(unsigned long tls_error) {
    return ERR_GET_LIB(tls_error) == ERR_LIB_SSL &&
           ERR_GET_REASON(tls_error) == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE;
}

const char* const expired_text = "the client certificate has expired";
const char* const revoked_text = "the client certificate is no longer accepted";

std::string tls_error_text(unsigned long tls_error) {
    if (tls_error == 0) return "closed or timed out";
    const char* reason = ERR_reason_error_string(tls_error);
    return reason != nullptr ? reason : "TLS error " + std::to_string(tls_error);
}

// A CRL once applied: it or a later one of its CA must follow.
struct AppliedCrl {
    X509CrlHandle crl;
    std::optional<CrlNumber> number;
};

}  // namespace

struct ClientTrust::State {
    State(Files files, RequestLog& log) : files(std::move(files)), log(log) {}
    ~State() {
        io.stop();
        if (watcher.joinable()) watcher.join();
    }

    std::shared_ptr<const TrustState> current_state() const {
        std::lock_guard<std::mutex> guard(state_lock);
        return state;
    }

    // Reads the files into a new state; false with error set when the first read fails.
    bool read_files(bool authorities_too, std::string& error);
    // Replace what they are given with what the file holds now, or keep it (and log why) when
    // the file cannot be used; false when there is nothing to keep.
    bool take_authorities(std::shared_ptr<const Authorities>& authorities, std::string& error);
    bool take_revocations(const Authorities& authorities,
                          std::shared_ptr<const Revocations>& revocations, std::string& error);
    // "" when every CRL is the one applied for its CA or a later one, else why not.
    std::string check_numbers(const Revocations& revocations) const;
    void note_applied(const Revocations& revocations);
    void publish(std::shared_ptr<const Authorities> authorities,
                 std::shared_ptr<const Revocations> revocations);
    void watch();
    void poll_crl();
    bool crl_changed() {
        std::lock_guard<std::mutex> guard(reload_lock);
        return FileStamp::of(files.crl_file) != crl_stamp;
    }
    void wait_for_hangup();
    static int verify(X509_STORE_CTX* context, void* state);

    const Files files;
    RequestLog& log;
    mutable std::mutex state_lock;
    std::shared_ptr<const TrustState> state;
    std::atomic<std::uint64_t> generation{0};
    std::mutex reload_lock;  // one reload at a time
    LineBudget refusal_budget{refusals_logged_per_second};

    asio::io_context io;
    asio::steady_timer poll_timer{io};
    asio::signal_set hangup{io};
    FileStamp crl_stamp;  // of the CRL file as last read; guarded by reload_lock
    // The last CRL applied for each CA, by issuer name; guarded by reload_lock.
    std::map<std::string, AppliedCrl> applied_crls;
    std::thread watcher;
};

bool ClientTrust::State::read_files(bool authorities_too, std::string& error) {
    std::lock_guard<std::mutex> guard(reload_lock);
    const std::shared_ptr<const TrustState> previous = current_state();
    std::shared_ptr<const Authorities> authorities = previous ? previous->authorities : nullptr;
    std::shared_ptr<const Revocations> revocations = previous ? previous->revocations : nullptr;
    if (authorities_too && !take_authorities(authorities, error)) return false;
    if (!files.crl_file.empty() && !take_revocations(*authorities, revocations, error))
        return false;
    if (previous && authorities == previous->authorities && revocations == previous->revocations)
        return true;
    publish(std::move(authorities), std::move(revocations));
    return true;
}

bool ClientTrust::State::take_authorities(std::shared_ptr<const Authorities>& authorities,
                                          std::string& error) {
    std::shared_ptr<const Authorities> fresh = read_authorities(files.ca_file, error);
    if (!fresh) {
        if (!authorities) return false;
        log.note("client CAs not re-read, the previous ones stay in force: " + error);
        return true;
    }
    authorities = std::move(fresh);
    log.note("client CAs read from " + files.ca_file + ": " +
             std::to_string(authorities->certificates.size()));
    return true;
}

bool ClientTrust::State::take_revocations(const Authorities& authorities,
                                          std::shared_ptr<const Revocations>& revocations,
                                          std::string& error) {
    crl_stamp = FileStamp::of(files.crl_file);
    std::vector<std::string> warnings;
    std::shared_ptr<const Revocations> fresh =
        read_revocations(files.crl_file, authorities, warnings, error);
    if (fresh) {
        error = check_numbers(*fresh);
        if (!error.empty()) fresh.reset();
    }
    if (!fresh) {
        if (!revocations) return false;
        log.note("client CRL not re-read, the previous one stays in force: " + error);
        return true;
    }
    note_applied(*fresh);
    revocations = std::move(fresh);
    std::size_t revoked = 0;
    for (const SignedCrl& signed_crl : revocations->crls) {
        // An empty CRL has no list at all, which counts as -1.
        const int entries = sk_X509_REVOKED_num(X509_CRL_get_REVOKED(signed_crl.crl.get()));
        revoked += entries > 0 ? static_cast<std::size_t>(entries) : 0;
    }
    log.note("client CRL read from " + files.crl_file + ": " + std::to_string(revoked) +
             " revoked");
    for (const std::string& warning : warnings) log.note(warning);
    return true;
}

std::string ClientTrust::State::check_numbers(const Revocations& revocations) const {
    for (const SignedCrl& signed_crl : revocations.crls) {
        X509_CRL* crl = signed_crl.crl.get();
        const std::string issuer = name_text(X509_CRL_get_issuer(crl));
        const auto applied = applied_crls.find(issuer);
        // Read again unchanged, or its CA has no numbered CRL to compare with.
        if (applied == applied_crls.end() || X509_CRL_match(applied->second.crl.get(), crl) == 0 ||
            !applied->second.number)
            continue;
        const std::optional<CrlNumber> number = crl_number_of(crl);
        const std::string before = applied->second.number->text();
        if (!number)
            return "the CRL of " + issuer + " in " + files.crl_file +
                   " has no number, where the one applied has number " + before;
        if (!(*applied->second.number < *number))
            return "the CRL of " + issuer + " in " + files.crl_file + " has number " +
                   number->text() + ", not above the number " + before +
                   " of the one applied: an older CRL would take back revocations";
    }
    return {};
}

void ClientTrust::State::note_applied(const Revocations& revocations) {
    for (const SignedCrl& signed_crl : revocations.crls) {
        X509_CRL* crl = signed_crl.crl.get();
        X509_CRL_up_ref(crl);
        applied_crls[name_text(X509_CRL_get_issuer(crl))] = {X509CrlHandle(crl),
                                                             crl_number_of(crl)};
    }
}

void ClientTrust::State::publish(std::shared_ptr<const Authorities> authorities,
                                 std::shared_ptr<const Revocations> revocations) {
    auto fresh = std::make_shared<TrustState>();
    fresh->generation = generation.load() + 1;
    fresh->authorities = std::move(authorities);
    fresh->revocations = std::move(revocations);
    std::lock_guard<std::mutex> guard(state_lock);
    state = std::move(fresh);
    generation.store(state->generation);
}

void ClientTrust::State::watch() {
    if (!files.crl_file.empty()) poll_crl();
    hangup.add(SIGHUP);
    wait_for_hangup();
    watcher = std::thread([this] { io.run(); });
}

void ClientTrust::State::poll_crl() {
    poll_timer.expires_after(crl_poll_interval);
    poll_timer.async_wait([this](boost::system::error_code ec) {
        if (ec) return;
        if (crl_changed()) {
            std::string error;
            read_files(false, error);
        }
        poll_crl();
    });
}

void ClientTrust::State::wait_for_hangup() {
    hangup.async_wait([this](boost::system::error_code ec, int) {
        if (ec) return;
        log.note("SIGHUP: reading the client CA and CRL files again");
        std::string error;
        read_files(true, error);
        wait_for_hangup();
    });
}

int ClientTrust::State::verify(X509_STORE_CTX* context, void* state_pointer) {
    const auto& self = *static_cast<const State*>(state_pointer);
    auto* connection = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    X509* certificate = X509_STORE_CTX_get0_cert(context);
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(context);
    if (connection == nullptr || certificate == nullptr) {
        X509_STORE_CTX_set_error(context, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    ConnectionCheck& check = new_check_for(connection);
    check.common_name = common_name_of(certificate);
    const std::shared_ptr<const TrustState> state = self.current_state();
    std::time_t valid_until = 0;
    check.refusal = verify_client_certificate(*state, certificate, chain, &valid_until);
    // The handshake reads the outcome from here; its alert follows from the reason.
    X509_STORE_CTX_set_error(context, check.refusal);
    if (check.refusal != X509_V_OK) return 0;
    X509_up_ref(certificate);
    check.certificate.reset(certificate);
    if (chain != nullptr) check.chain.reset(X509_chain_up_ref(chain));
    check.generation = state->generation;
    check.valid_until = valid_until;
    check.identity = std::make_shared<const ClientIdentity>(identity_of_certificate(certificate));
    return 1;
}

ClientTrust::ClientTrust(Files files, RequestLog& log)
    : files_(files), log_(log), state_(std::make_unique<State>(std::move(files), log)) {}

ClientTrust::~ClientTrust() = default;

std::unique_ptr<ClientTrust> ClientTrust::load(const Files& files, RequestLog& log,
                                               std::string& error) {
    std::unique_ptr<ClientTrust> trust(new ClientTrust(files, log));
    if (!trust->state_->read_files(true, error)) return nullptr;
    if (files.crl_file.empty())
        log.note(
            "warning: no --client-crl given: a certificate of the client CA cannot be "
            "revoked");
    trust->state_->watch();
    trust->register_figures();
    return trust;
}

void ClientTrust::register_figures() {
    if (files_.crl_file.empty()) return;
    // With several CRLs in the file, the oldest one and the earliest next update: what needs
    // renewing first.
    const auto oldest = [this](bool next) -> std::optional<double> {
        const std::shared_ptr<const TrustState> state = state_->current_state();
        std::optional<double> found;
        if (!state || !state->revocations) return found;
        for (const SignedCrl& signed_crl : state->revocations->crls) {
            const ASN1_TIME* time = next ? X509_CRL_get0_nextUpdate(signed_crl.crl.get())
                                         : X509_CRL_get0_lastUpdate(signed_crl.crl.get());
            const std::optional<double> seconds = seconds_since_1970(time);
            if (seconds && (!found || *seconds < *found)) found = seconds;
        }
        return found;
    };
    MetricsRegistry& metrics = server_metrics();
    figures_.push_back(metrics.gauge(
        "inventory_client_crl_age_seconds",
        "Seconds since the oldest CRL in force was issued (its last update).", [oldest] {
            const std::optional<double> issued = oldest(false);
            if (!issued) return issued;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return std::optional<double>(std::chrono::duration<double>(now).count() - *issued);
        }));
    figures_.push_back(metrics.gauge(
        "inventory_client_crl_next_update_timestamp_seconds",
        "When the first CRL in force is due to be renewed (its next update), in seconds since "
        "1970.",
        [oldest] { return oldest(true); }));
}

void ClientTrust::require_client_certificates(SSL_CTX* context) {
    SSL_CTX_set_verify(context,
                       SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                       nullptr);
    SSL_CTX_set_cert_verify_callback(context, State::verify, state_.get());
    // Every connection shows its certificate: nothing to resume a session from.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    static const unsigned char session_context[] = "inventory-server";
    SSL_CTX_set_session_id_context(context, session_context, sizeof session_context - 1);
}

std::shared_ptr<const ClientIdentity> ClientTrust::identity_of(SSL* connection) const {
    const ConnectionCheck* check = check_of(connection);
    return check != nullptr ? check->identity : nullptr;
}

bool ClientTrust::still_trusted(SSL* connection, std::string& why) const {
    ConnectionCheck* check = check_of(connection);
    why = revoked_text;
    if (check == nullptr || !check->identity) return false;
    if (std::time(nullptr) > check->valid_until.load()) {
        why = expired_text;
        return false;
    }
    if (check->generation == state_->generation.load()) return true;
    // The CAs or CRLs changed since the last look: check the certificate again, once.
    const std::shared_ptr<const TrustState> state = state_->current_state();
    std::time_t valid_until = 0;
    const int refusal = verify_client_certificate(*state, check->certificate.get(),
                                                  check->chain.get(), &valid_until);
    if (refusal != X509_V_OK) {
        if (refusal == X509_V_ERR_CERT_HAS_EXPIRED) why = expired_text;
        return false;
    }
    check->valid_until = valid_until;
    check->generation = state->generation;
    return true;
}

void ClientTrust::note_refused_handshake(SSL* connection, const std::string& peer,
                                         unsigned long tls_error) {
    const ConnectionCheck* check = connection != nullptr ? check_of(connection) : nullptr;
    const char* reason = check != nullptr && check->refusal != X509_V_OK
                             ? refusal_reason(check->refusal)
                         : no_certificate_sent(tls_error) ? "no_certificate"
                         : tls_error == 0                 ? "closed_or_timed_out"
                                                          : "tls_error";
    server_figures::count_refused_handshake(reason);
    std::size_t held_back = 0;
    if (!state_->refusal_budget.take(std::chrono::steady_clock::now(), held_back)) return;
    std::string line;
    // Refused by us for its certificate, or failed for another reason (the client gave up on
    // our certificate, spoke no TLS, went away).
    if (check != nullptr && check->refusal != X509_V_OK)
        line = "refused handshake from " + log_safe(peer) + ": " + refusal_text(check->refusal);
    else if (no_certificate_sent(tls_error))
        line = "refused handshake from " + log_safe(peer) + ": no client certificate";
    else
        line = "failed handshake from " + log_safe(peer) + ": " + tls_error_text(tls_error);
    if (check != nullptr && !check->common_name.empty())
        line += " (CN " + log_safe(check->common_name) + ")";
    if (held_back > 0)
        line += "; " + std::to_string(held_back) + " more refused or failed handshakes not logged";
    log_.note(line);
}

void ClientTrust::reload() {
    std::string error;
    state_->read_files(true, error);
}
