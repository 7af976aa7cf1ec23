#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/ssl/context.hpp>

namespace kb {

// The TLS settings every client shares: TLS 1.2 or newer, OpenSSL's default ciphers, peer
// verification against the system's trusted certificates plus an optional extra CA file.
// Built once and handed to clients; it is not changed afterwards.
class TlsContext {
public:
    // A CA file that cannot be read is an Error.
    explicit TlsContext(const std::optional<std::filesystem::path>& extraCaFile = std::nullopt);

    static std::shared_ptr<const TlsContext> create(const std::optional<std::filesystem::path>& extraCaFile);

    boost::asio::ssl::context& native() const { return context_; }

private:
    // Asio's streams take a non-const context even though they only read it.
    mutable boost::asio::ssl::context context_;
};

} // namespace kb
