#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Reads the binary PROXY protocol header (version 2) a balancer sends at the start of a
// connection, before any TLS byte: who the client is. Bounded: it never asks for more than the
// header's own bytes, and refuses a header longer than max_size, so the bytes after it are left
// on the socket for the TLS handshake.
class ProxyHeaderReader {
  public:
    enum class Progress { NeedMore, Done, Refused };

    // The client the header names.
    struct Source {
        std::string address;  // as text: 192.0.2.7, 2001:db8::7
        std::uint16_t port = 0;
    };

    static constexpr std::size_t fixed_size = 16;
    // Addresses take 36 bytes at most; the rest leaves room for the balancer's extensions.
    static constexpr std::size_t max_size = fixed_size + 512;

    // How many bytes the header still needs; read no more than that from the connection.
    std::size_t wanted() const;
    // Takes up to wanted() bytes.
    Progress read(const char* data, std::size_t size);

    // Once Done: the client named by a PROXY command, nullopt for a LOCAL one (the balancer's
    // own connection, a health check) or an unspecified address.
    const std::optional<Source>& source() const { return source_; }
    // Once Refused: why, for the log.
    const std::string& refusal() const { return refusal_; }

    // Whether bytes starting a connection look like a version 2 header (its first byte is
    // enough: a TLS record and an HTTP request begin otherwise).
    static bool looks_like_header(unsigned char first_byte) { return first_byte == 0x0D; }

  private:
    Progress refuse(std::string why);
    Progress finish();

    std::array<unsigned char, max_size> bytes_{};
    std::size_t have_ = 0;
    std::size_t total_ = fixed_size;  // known once the fixed part is in
    std::optional<Source> source_;
    std::string refusal_;
    bool over_ = false;
};
