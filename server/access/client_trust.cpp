#include "access/client_trust.h"

#include "http/request_log.h"

// Placeholder until certificates are checked: nothing is loaded and nobody is identified.
struct ClientTrust::State {};

ClientTrust::ClientTrust(Files files, RequestLog& log)
    : files_(std::move(files)), log_(log), state_(std::make_unique<State>()) {}

ClientTrust::~ClientTrust() = default;

std::unique_ptr<ClientTrust> ClientTrust::load(const Files& files, RequestLog& log,
                                               std::string& error) {
    error = "client certificates are not supported yet";
    (void)files;
    (void)log;
    return nullptr;
}

void ClientTrust::require_client_certificates(SSL_CTX*) {}

std::shared_ptr<const ClientIdentity> ClientTrust::identity_of(SSL*) const { return nullptr; }

bool ClientTrust::still_trusted(SSL*) const { return true; }

void ClientTrust::note_refused_handshake(SSL*, const std::string&) {}

void ClientTrust::reload() {}
