#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace kb {

// The TLS settings every client shares: TLS 1.2 or newer, OpenSSL's default ciphers, peer
// verification against the system's trusted certificates plus an optional extra CA file.
// Built once and handed to clients; it is not changed afterwards.
class TlsContext {
public:
    // A CA file that cannot be read is an Error.
    explicit TlsContext(const std::optional<std::filesystem::path>& extraCaFile = std::nullopt);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    static std::shared_ptr<const TlsContext> create(const std::optional<std::filesystem::path>& extraCaFile);

    // Adds the extra CA certificates to a connection's trust store, which already holds the
    // system's, and has OpenSSL itself check the peer's name (a host name or an IP address) so
    // that a mismatch is reported in its words. An empty peerName checks no name.
    void applyTo(SSL_CTX* context, const std::string& peerName) const;

private:
    std::vector<X509*> extraCas_;
};

} // namespace kb
